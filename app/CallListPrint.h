#pragma once

#include "store/Totals.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QPrinter;
class QWidget;

namespace orvan::store {
class CallListModel;
}
namespace orvan::ui {
class Prompter;
}
namespace orvan::reports {
class PreviewWindow;
class ReportDocument;
} // namespace orvan::reports

namespace orvan::app {

// The number of calls and the exact, checked sums of units and amount (empty cells count
// nothing).
store::CallTotals callListTotals(const store::CallListModel& calls);

// The heading of the printed list: what it is, the database, the number of calls and totals.
QStringList callListHeading(const store::CallListModel& calls, const QString& databasePath);

// The printed list as a report of the definition "Verbindungsliste.rpt" in the program folder:
// the list as shown, in its current order, with the heading, the column headings and the page
// number on every page. Null, with the reason in error, when the definition does not load.
std::shared_ptr<const reports::ReportDocument>
callListReport(const store::CallListModel& calls, const QString& databasePath, QString* error);

// Prints the whole list. False when the printer cannot be painted on.
bool printCallList(QPrinter& printer, const store::CallListModel& calls,
                   const QString& databasePath);

// The list in the report preview window, with print and PDF export; the window is the
// parent's and closes itself. Null, after a message, when the report cannot be made.
reports::PreviewWindow* showCallListPreview(QWidget* parent, ui::Prompter& prompter,
                                            QPrinter& printer, const store::CallListModel& calls,
                                            const QString& databasePath);

} // namespace orvan::app
