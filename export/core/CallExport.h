#pragma once

#include "store/Call.h"
#include "store/CallStore.h"
#include "store/Names.h"
#include "store/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace orvan::store {
class CallListModel;
}

// Handing calls out to spreadsheets: CSV as text, and Excel workbooks with typed cells.
namespace orvan::exporting {

enum class Format { Csv, Xlsx };

// The format a file name asks for by its ending (".xlsx" for Excel, else CSV).
Format formatFor(const QString& path);

// One call of a packed store, its start time cut to hours and minutes as the lists show it.
store::CallRecord callRecord(const store::CallStore& calls, const store::CallStore::Row& row);

// The calls of the call list, in the order it shows them, with their whole dialled numbers.
std::vector<store::CallRecord> shownCalls(const store::CallListModel& model);

// A CSV cell, quoted where needed; a text that a spreadsheet would take as a formula (it
// begins with '=', '+', '-', '@', a tab or a carriage return and is not a plain number) gets
// a leading apostrophe.
QString csvCell(const QString& text);

// What an export adds to the calls: the extension's name and the phone book's name (matched on
// the whole number) as two more columns "Nebenstelle" and "Name" when there are names, and the
// last digits of the dialled number replaced by "x".
struct Naming
{
    store::ExtensionNames extensions;
    store::PhoneBook phoneBook;
    int shortenDigits = 0;

    bool hasNames() const { return !extensions.empty() || !phoneBook.empty(); }
};

// CSV for spreadsheets: UTF-8, semicolons, a heading line, dates as dd.mm.yyyy, the amount with
// a decimal comma, CR LF line ends.
QByteArray csv(const std::vector<store::CallRecord>& calls, const Naming& naming = {});

// An Excel workbook of one sheet: a frozen heading row, one row per call with dates as dates,
// the start time and the duration as times, extension and units as numbers, the amount as a
// number in a currency format and the dialled number as text, then a row of totals.
Result<QByteArray> xlsx(const std::vector<store::CallRecord>& calls, const Naming& naming = {});

// Writes the calls to path in the format its ending names, whole or not at all. An existing
// file is replaced only with replace; a database, a journal or a file in keep never.
Status writeCalls(const QString& path, const std::vector<store::CallRecord>& calls, bool replace,
                  const QStringList& keep = {}, const Naming& naming = {});

} // namespace orvan::exporting
