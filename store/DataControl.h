#pragma once

#include "common/Result.h"
#include "store/Call.h"
#include "store/Database.h"
#include "store/Engine.h"
#include "store/Recordset.h"
#include "store/Sqlite.h"
#include "store/postgres/ServerDatabase.h"
#include "store/sqlite/FileDatabase.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvan::store {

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
    // Changes whenever another connection has committed to the file; on a server database,
    // whenever another connection has committed calls (it notifies the others).
    Result<qint64> dataVersion();
    // Which connection the version belongs to: another value once the database is opened anew.
    const void* connectionHandle() const { return m_database ? m_database->handle() : nullptr; }

    // Opens DatabaseName and RecordSource (again). Fails when the file does not exist, is no
    // database, or has no such table; the control then has no open record set.
    Status Refresh();
    bool isOpen() const { return m_database != nullptr; }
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
    bool inTransaction() const { return m_database && m_database->inTransaction(); }

    // The open database, a file or a server database (store/Database.h); nullptr when closed.
    // Everything written once for both engines goes through it.
    Database* database() { return m_database.get(); }
    // A file's own connection, for what only a file has (an unopened one for a server database).
    sql::Connection& connection() { return m_file ? m_file->connection() : m_noConnection; }
    // The server database when DatabaseName names one, else nullptr.
    postgres::ServerDatabase* server()
    {
        return m_file ? nullptr : dynamic_cast<postgres::ServerDatabase*>(m_database.get());
    }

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
    std::unique_ptr<Database> m_database;
    sqlite::FileDatabase* m_file = nullptr; // the database when it is a file
    sql::Connection m_noConnection;
    std::unique_ptr<Recordset> m_recordset;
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
