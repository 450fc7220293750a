#pragma once

#include "store/Totals.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class QPrinter;
class QWidget;

namespace orvan::store {
class CallListModel;
}
namespace orvan::ui {
class Prompter;
}

namespace orvan::app {

// The number of calls and the exact, checked sums of units and amount (empty cells count
// nothing).
store::CallTotals callListTotals(const store::CallListModel& calls);

// The heading of the printed list: what it is, the database, the number of calls and totals.
QStringList callListHeading(const store::CallListModel& calls, const QString& databasePath);

// Prints the list as shown, in its current order, with the heading on the first page and the
// column headings and page number on every page. False when the printer cannot be painted on.
bool printCallList(QPrinter& printer, const store::CallListModel& calls,
                   const QString& databasePath);

// The print preview of the list on the program's printer, with print and PDF export.
void showCallListPreview(QWidget* parent, ui::Prompter& prompter, QPrinter& printer,
                         const store::CallListModel& calls, const QString& databasePath);

} // namespace orvan::app
