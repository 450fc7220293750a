#pragma once

#include "reports/core/Statistics.h"
#include "reports/widgets/PeriodDialogs.h"

#include <QWidget>

class QPrinter;
class QComboBox;
class QPushButton;

namespace orvan::ui {
class Prompter;
}

namespace orvan::reports {

struct ReportContext;

// "Statistik der Verbindungen": the period of the statistics, as the overview asks for it.
class Statistik : public PeriodDialog
{
public:
    Statistik(const store::CallListModel& calls, ui::Prompter& prompter, PeriodLaunch launch,
              QWidget* parent = nullptr);
};

// The statistics' page on screen, fitted to the window, with printing and PDF export.
class StatisticsWindow : public QWidget
{
    Q_OBJECT
public:
    StatisticsWindow(Statistics statistics, QString databasePath, ui::Prompter& prompter,
                     QPrinter& printer, QWidget* parent = nullptr);

    const Statistics& statistics() const { return m_statistics; }
    QPushButton* cmd_Drucken() const { return m_print; }
    QPushButton* cmd_PDF() const { return m_pdf; }
    QComboBox* cbo_Nebenstelle() const { return m_extension; }
    void print();
    void exportPdf();
    // Lists the numbers of that extension (0: none) on the second page.
    void showNumbersOf(int extension);

private:
    Statistics m_statistics;
    QString m_databasePath;
    ui::Prompter& m_prompter;
    QPrinter& m_printer;
    QPushButton* m_print = nullptr;
    QPushButton* m_pdf = nullptr;
    QComboBox* m_extension = nullptr;
    QWidget* m_page = nullptr;
};

inline const QString kStatisticsTitle = QStringLiteral("Statistik der Verbindungen");

// The command "Statistik": the period dialog, then the statistics' window in front.
void mnu_Statistik(const ReportContext& context, QPrinter& printer);

} // namespace orvan::reports
