#pragma once

#include "common/Result.h"
#include "reports/core/Selection.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvan::store {
class CallListModel;
}
namespace orvan::ui {
class Prompter;
}

namespace orvan::reports {

// What a confirmed period dialog hands over: dates as "dd.mm.yyyy", the checked extensions
// in ascending order (the extension list only).
struct PeriodChoice
{
    QString start;
    QString end;
    QList<int> extensions;
    bool pagePerExtension = false; // each extension on a page of its own
};

// The confirmation step's launch; a failure keeps the dialog open with the user's input.
using PeriodLaunch = std::function<Status(const PeriodChoice&)>;

// The part both period dialogs share: the frame with the two dates, OK and Abbruch.
class PeriodDialog : public QDialog
{
public:
    QGroupBox* Frame1() const { return m_frame1; }
    QLabel* Label(int index) const { return m_labels[size_t(index - 1)]; }
    QLineEdit* txt_von() const { return m_von; }
    QLineEdit* txt_bis() const { return m_bis; }
    QPushButton* cmd_OK() const { return m_ok; }
    QPushButton* cmd_Abbruch() const { return m_abbruch; }
    // "Dieser Monat", "Letzter Monat", "Dieses Jahr", "Letztes Jahr".
    QComboBox* cbo_Zeitraum() const { return m_shortcuts; }
    // Fills in the dates of the shortcut's period, as for today.
    void choosePeriod(PeriodShortcut shortcut, const QDate& today);

    // Centres the dialog and proposes the period of the call list; warns when it has none.
    void Form_Load();
    void cmd_OK_Click();
    void cmd_Abbruch_Click() { reject(); }

protected:
    PeriodDialog(const store::CallListModel& calls, ui::Prompter& prompter, PeriodLaunch launch,
                 QString noDataText, QWidget* parent, Qt::WindowFlags flags);
    void placeButtons(int top);
    // Run last by each dialog: adds the row of period shortcuts under the period's frame.
    void finishLayout();
    // The checks before the dates; false when the dialog stays open.
    virtual bool checkBeforeDates() { return true; }
    virtual QList<int> extensions() const { return {}; }
    virtual bool pagePerExtension() const { return false; }
    // After a launch that succeeded.
    virtual void confirmed() {}

    ui::Prompter& m_prompter;

private:
    const store::CallListModel& m_calls;
    PeriodLaunch m_launch;
    QString m_noDataText;
    QGroupBox* m_frame1 = nullptr;
    std::array<QLabel*, 2> m_labels{};
    QLineEdit* m_von = nullptr;
    QLineEdit* m_bis = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_abbruch = nullptr;
    QComboBox* m_shortcuts = nullptr;
};

// "Verbindungsübersicht": the period of the overview of all extensions.
class Übersicht : public PeriodDialog
{
public:
    Übersicht(const store::CallListModel& calls, ui::Prompter& prompter, PeriodLaunch launch,
              QWidget* parent = nullptr);
};

// "Liste der Verbindungen": the period and the extensions of the extension list.
class Bericht : public PeriodDialog
{
public:
    Bericht(const store::CallListModel& calls, ui::Prompter& prompter, PeriodLaunch launch,
            QWidget* parent = nullptr);

    QGroupBox* Frame2() const { return m_frame2; }
    QCheckBox* NSt(int index) const { return m_nst[size_t(index - 1)]; }
    // "Neue Seite je Nebenstelle", as chosen last time (setting kPagePerExtensionKey).
    QCheckBox* chk_NeueSeite() const { return m_neueSeite; }

protected:
    bool checkBeforeDates() override;
    QList<int> extensions() const override;
    bool pagePerExtension() const override;
    void confirmed() override;

private:
    QGroupBox* m_frame2 = nullptr;
    std::array<QCheckBox*, 8> m_nst{};
    QCheckBox* m_neueSeite = nullptr;
};

// The date message of both dialogs.
QString dateFormatMessage();

} // namespace orvan::reports
