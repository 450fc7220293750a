#pragma once

#include "common/Result.h"
#include "store/Call.h"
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
};

// A display field bound to one column of a data control.
class BoundField
{
public:
    BoundField(DataControl& source, QString dataField, QString designText);

    const QString& DataField() const { return m_dataField; }
    // The current row's value; while a new row is being added, the text set last.
    Result<FieldValue> value() const;
    QString Text() const;
    void setText(const QString& text) { m_editText = text; }
    const QString& editText() const { return m_editText; }

private:
    DataControl& m_source;
    QString m_dataField;
    QString m_editText;
    mutable int m_column = -1;
    mutable const void* m_boundTo = nullptr;
};

// The data control: a database file and a table, opened shared and writable by Refresh.
class DataControl
{
public:
    QString Connect = QStringLiteral("Access");
    QString DatabaseName;
    QString RecordSource;
    bool Exclusive = false;
    bool ReadOnly = false;
    QString Caption;

    // Limits the record set to the rows whose rowid lies in [first, last] (set before Refresh).
    std::optional<RowRange> Range;

    // The first and last rowid of the open table when its rows are numbered without gaps (a
    // table that is only appended to), else nothing: then the row number of a rowid is
    // rowid - first + 1, and a table can be read in ranges that number their rows exactly.
    Result<std::optional<std::pair<qint64, qint64>>> gaplessRowids();
    // The first and last rowid of the open table, nothing when it is empty.
    Result<std::optional<std::pair<qint64, qint64>>> rowidBounds();
    // The size of the database as the open connection sees it (pages times page size).
    Result<qint64> fileBytes();
    // Changes whenever another connection has committed to the file.
    Result<qint64> dataVersion();

    // Opens DatabaseName and RecordSource (again). Fails when the file does not exist, is no
    // database, or has no such table; the control then has no open record set.
    Status Refresh();
    bool isOpen() const { return m_recordset != nullptr; }
    void close();

    // Fails when no record set is open.
    Result<Recordset*> recordset();

    void bind(BoundField* field) { m_bound.push_back(field); }
    const std::vector<BoundField*>& boundFields() const { return m_bound; }

    // Saves the new row begun with AddNew with the call's values in the bound fields' columns.
    Status StoreRecord(const CallRecord& call);

    // Groups many StoreRecord calls into one transaction. Refuses a file that fails SQLite's
    // quick check or whose table has triggers: rows written there could not be read back, or
    // the file's own code would run on every insert.
    Status BeginTrans();
    Status CommitTrans();
    void Rollback();
    bool inTransaction() const { return m_transaction.has_value(); }

    sql::Connection& connection() { return m_connection; }

    // Refuses a file that fails SQLite's quick check or has triggers (see BeginTrans). The
    // whole-file check runs once per connection and again only once the file changed other
    // than through this connection, so it may run ahead of a write, where it costs the user
    // nothing (while a download runs, when the review opens): the write then only compares.
    Status checkBeforeWriting();

    // The file's identity and last change as the system reports them.
    struct FileStamp
    {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };

private:
    // After a write of this connection: the file is as checked plus that write.
    void wroteChecked();
    sql::Connection m_connection;
    std::unique_ptr<Recordset> m_recordset;
    std::optional<sql::Transaction> m_transaction;
    sql::Statement m_insert;
    std::vector<BoundField*> m_bound;
    // SQLite's data_version when the file last passed checkBeforeWriting on this connection.
    // It changes only when another connection commits; until then only this connection has
    // written, so the whole-file check need not run again for every take-over or record.
    std::optional<std::int64_t> m_checkedVersion;
    // The file as it was when checked: bytes written into it by a program other than SQLite
    // leave data_version as it was.
    std::optional<FileStamp> m_checkedStamp;
};

} // namespace orvan::store
