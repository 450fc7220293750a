#pragma once

#include "common/Result.h"
#include "reports/core/Selection.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace orvan::store {
class CallListModel;
}
namespace orvan::ui {
class Prompter;
}

namespace orvan::reports {

class Report;

// What the report commands read from the main window.
struct ReportContext
{
    QWidget* parent = nullptr;
    ui::Prompter& prompter;
    // Read when ReportStarten runs, so that a database opened later is the one reported on.
    std::function<QString()> databasePath;
    const store::CallListModel& calls;
    QString programFolder;
};

// Sets data file 0, the selection formula, the window title and size on the report and
// runs it. Stops at the first step that fails and returns its error.
Status ReportStarten(Report& report, const ReportContext& context, ReportKind kind,
                     const QString& start, const QString& end, const QList<int>& extensions = {},
                     bool pagePerExtension = false);

// The commands "Übersicht" and "Nebenstellen": set the report's destination and definition,
// show the period dialog modally (its confirmation runs ReportStarten), then bring the
// preview window to the front.
void mnu_Übersicht(Report& report, const ReportContext& context);
void mnu_NSt(Report& report, const ReportContext& context);
// "Privatgespräche": the period dialog, then the statement of private calls per extension in a
// preview window (print, PDF).
void mnu_Privatgespraeche(Report& report, const ReportContext& context);
// The period dialog for the statement of private calls; run gets the chosen period.
void askPrivatePeriod(const ReportContext& context, const std::function<Status(QDate, QDate)>& run);

} // namespace orvan::reports
