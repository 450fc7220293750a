#pragma once

#include "common/Result.h"
#include "store/Call.h"
#include "store/CallStore.h"
#include "store/Names.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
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

// The calls to hand out, read from a packed store as they are written: count of them, the
// i-th one at the store's index storedRow(i).
struct CallRows
{
    const store::CallStore& calls;
    std::size_t count = 0;
    std::function<std::uint32_t(std::size_t)> storedRow;
};

// The calls the call list shows, in its order.
CallRows shownRows(const store::CallListModel& model);

// Says how many of how many calls are written; false cancels the export.
using Progress = std::function<bool(std::size_t done, std::size_t total)>;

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

// An Excel workbook of one sheet, as XlsxWriter writes it.
Result<QByteArray> xlsx(const std::vector<store::CallRecord>& calls, const Naming& naming = {});

// Writes the calls to path in the format its ending names, whole or not at all. An existing
// file is replaced only with replace; a database, a journal or a file in keep never.
Status writeCalls(const QString& path, const std::vector<store::CallRecord>& calls, bool replace,
                  const QStringList& keep = {}, const Naming& naming = {});

// The same for calls read from a packed store row by row as they are written, so that neither
// the calls nor the file are held in memory a second time. A cancelled export (progress said
// false) fails as well and leaves nothing behind.
Status writeCalls(const QString& path, const CallRows& rows, bool replace,
                  const QStringList& keep = {}, const Naming& naming = {},
                  const Progress& progress = {});

} // namespace orvan::exporting
