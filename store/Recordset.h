#pragma once

#include "common/Result.h"
#include "store/Engine.h"
#include "store/Sqlite.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvan::store {

// One typed value of a row. Text points into the record set's current row and is valid
// until the record set moves.
struct FieldValue
{
    enum class Kind : std::uint8_t { Null, Integer, Currency, Date, Text };
    Kind kind = Kind::Null;
    std::int64_t number = 0; // the integer, the amount in ten-thousandths, or the Julian day
    std::string_view text;   // UTF-8

    bool isNull() const { return kind == Kind::Null; }
    QString toText() const; // as a bound field shows it
};

class CallStore;
class DataControl;

// The rows of a table that could not be read: how many, the first few row numbers (counted
// from 1 in table order) and the first reason.
struct SkippedRows
{
    static constexpr std::size_t kListed = 5;
    std::int64_t count = 0;
    std::vector<std::int64_t> rows;
    QString firstReason;

    bool empty() const { return count == 0; }
    // Keeps the first row numbers in order, whatever order the rows come in.
    void add(std::int64_t row, const QString& reason);
    // Rows first, first + 1, … that could not be read one by one (a damaged part of the file).
    void addRange(std::int64_t first, std::int64_t rowCount, const QString& reason);
    // Appends the rows skipped in a later part of the same table.
    void append(const SkippedRows& later);
    // "2 Zeilen konnten nicht gelesen werden (Zeilen 3 und 7). Zeile 3, Spalte …"
    QString message() const;
    // "Zeile 3", "Zeilen 3 und 7", "unter anderem die Zeilen 3, 7, 9, 12, 15"
    QString rowList() const;
};

// A part of a table by rowid, for reading a large table in pieces side by side.
struct RowRange
{
    qint64 first = 0;
    qint64 last = 0;
    qint64 rowNumberBase = 0; // row numbers in messages start after it
};

// The rows of the control's table, read forward from the first.
class Recordset
{
public:
    // The rows of table in a database file (those of range only, when given), read on
    // connection, which must outlive the record set. Fails when the file is no database or has
    // no such table; location names the file in the message.
    static Result<std::unique_ptr<Recordset>> open(const sql::Connection& connection,
                                                   const QString& location, const QString& table,
                                                   std::optional<RowRange> range);

    Status MoveFirst();
    Status MoveNext();
    // EOF of the engine; the name EOF itself is a macro of the C library.
    bool Eof() const { return m_eof; }
    // Ends a scan, finished or not.
    void finish();
    // Starts a new, empty row; StoreRecord of the control saves it.
    Status AddNew();

    int fieldCount() const { return int(m_fields.size()); }
    const engine::FieldDef& field(int index) const { return m_fields[size_t(index)]; }
    int fieldIndex(const QString& name) const;
    // The current row's value of a column, converted exactly from what the file holds to
    // the column's type (a file written by other software may hold a date as German text, a
    // number as text or as a real). A value that does not convert exactly is an error that
    // names the row, the column and the value.
    Result<FieldValue> value(int index) const;
    // The values of these columns of the current row, for reading many rows: false at the
    // first one that value() would refuse, with its position in failed.
    bool readRow(std::span<const int> columns, std::span<FieldValue> into, int& failed) const;
    qint64 rowNumber() const { return m_row; }
    // About how many rows a scan gives (the largest rowid; exact for a table that is only
    // appended to), for reserving room; 0 when unknown.
    qint64 sizeHint() const;
    // Rows a scan stepped over because their part of the file is damaged: the scan goes on
    // with the first row after it that can be read.
    const SkippedRows& damaged() const { return m_damaged; }

private:
    friend class DataControl;
    Status step();
    // After a damaged part of the file: seeks the first readable row after the last one read.
    bool resumeAfterDamage(const QString& reason);
    sql::Statement::Step seek(std::int64_t fromRowid);
    // The current row's value from the calls held in memory.
    FieldValue heldValue(int index) const;
    // Converts the current row's value; what the value is not, when it does not convert.
    const char* convert(int index, FieldValue& into) const;

    sql::Statement m_select;
    std::optional<RowRange> m_range;
    QString m_columns; // the fields' names as the SELECT lists them
    // After a damaged page the scan goes on in a statement that carries the rowid after the
    // fields; the plain one waits for the next MoveFirst.
    sql::Statement m_scan;
    bool m_resuming = false;
    std::int64_t m_lastRowid = 0;
    SkippedRows m_damaged;
    std::vector<engine::FieldDef> m_fields;
    // Per column: an amount column not declared as currency holds whole currency units.
    std::vector<bool> m_wholeUnits;
    QString m_table;
    bool m_eof = true;
    bool m_positioned = false;
    bool m_adding = false;
    qint64 m_row = 0;
    // A server database's calls, read at once into memory: the rows of the scan, in table
    // order, with the rows the reading could not keep. Without them the statement above is
    // the scan.
    std::shared_ptr<const CallStore> m_held;
    SkippedRows m_heldSkipped;
};

} // namespace orvan::store
