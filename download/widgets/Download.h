#pragma once

#include "download/core/DownloadRun.h"

#include <QDialog>
#include <QPixmap>
#include <QTimer>

#include <array>

class QFrame;
class QLabel;

namespace orvan::ui {
class Prompter;
}

namespace orvan::download {

class Com;
class NewCallsModel;

// The progress window "Daten holen". It hosts the download run: its first paint starts the
// run, and it closes itself when the run ends. The user cannot close it. After exec() the
// lines read are in lst_NeueVerb and the port is closed; a failure has been shown as one
// message ("Fehler") through the prompter.
class Download : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kCellCount = 12;

    Download(Com& com, NewCallsModel& lst_NeueVerb, ui::Prompter& prompter,
             QWidget* parent = nullptr);

    void Verbinden() { m_run.Verbinden(); }
    void Warten_auf_Antwort() { m_run.Warten_auf_Antwort(); }
    void DatenLesen() { m_run.DatenLesen(); }
    void Verb_ende() { m_run.Verb_ende(); }

    // The animation tick of Timer1.
    void Timer1_Timer();

    DownloadRun& run() { return m_run; }
    int AnimationFrame() const { return m_AnimationFrame; }
    // The cell of the strip that Picture1 shows now.
    int shownCell() const { return m_shownCell; }
    // One cell of the animation strip, 0 to 11 row by row.
    const QPixmap& cell(int number) const { return m_cells[size_t(number)]; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void showCell(int number);
    void runEnded();

    DownloadRun m_run;
    ui::Prompter& m_prompter;
    std::array<QPixmap, kCellCount> m_cells;
    QFrame* m_Picture6 = nullptr;
    QWidget* m_inner = nullptr;
    QLabel* m_Picture1 = nullptr;
    QLabel* m_Label2 = nullptr;
    QLabel* m_Status = nullptr;
    QTimer m_Timer1;
    QTimer m_Delayer1;
    qint16 m_AnimationFrame = 0;
    int m_shownCell = -1;
    bool m_painted = false;
    bool m_closable = false; // the end of the run has been handled
    bool m_centred = false;
};

} // namespace orvan::download
