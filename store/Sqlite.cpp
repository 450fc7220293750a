/*
 * Wraps SQLite's C interface in move-only owners of a connection, a prepared statement and a write
 * transaction, and turns result codes into messages for the user. A statement is prepared on an
 * open connection, bound, stepped and read, then reset or rewound before its next run. Errors are
 * read back from the connection's last-error state, so they must be fetched before another call on
 * the same connection replaces it. A transaction only borrows its connection, which must outlive
 * it and stay at the same address.
 */
#include "store/Sqlite.h"

#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>

namespace orvan::store::sql {

namespace {
constexpr int kBusyTimeoutMs = 5000;
// A write transaction keeps this much of its changes in memory before it writes any of them
// into the file. Once it has written some, it holds the file to itself until it ends, and every
// reader waits for the commit and gives up after the busy timeout; so an import of a million
// calls (about 60 MB) keeps them in memory, and readers go on reading the calls from before it
// until the commit, which holds the file only as long as writing the pages takes.
constexpr std::int64_t kUnspilledBytes = 256 * 1024 * 1024;

// Extended codes carry the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xff is 5, SQLITE_BUSY. Without the mask such variants would miss the comparison.
bool inUse(int code)
{
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

// A full disk can also surface as an I/O error, so the system's errno decides there; this needs a
// connection to ask.
bool diskFull(sqlite3* db, int code)
{
    return (code & 0xff) == SQLITE_FULL ||
           ((code & 0xff) == SQLITE_IOERR && db && sqlite3_system_errno(db) == ENOSPC);
}

const QString kInUse = QStringLiteral(
    "Die Datenbank wird gerade von einem anderen Programm benutzt. Bitte später noch einmal "
    "versuchen.");
const QString kDiskFull =
    QStringLiteral("Der Datenträger ist voll. Bitte Platz schaffen und noch einmal versuchen.");

} // namespace

// The two cases a user can act on come first. SQLite's message for the connection is more specific
// than the generic text for a code, which remains for a null handle or a connection that holds no
// error.
QString errorText(sqlite3* db, int code)
{
    if (inUse(code))
        return kInUse;
    if (diskFull(db, code))
        return kDiskFull;
    if (db && sqlite3_errcode(db) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(code));
}

Connection::~Connection()
{
    close();
}

// The source is emptied so that its destructor does not close the handle now owned here.
Connection::Connection(Connection&& other) noexcept : m_db(other.m_db)
{
    other.m_db = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        close();
        m_db = other.m_db;
        other.m_db = nullptr;
    }
    return *this;
}

Result<Connection> Connection::open(const QString& path, OpenMode mode)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return Error{QStringLiteral("Die Datei \"%1\" gibt es nicht.").arg(path)};
    if (!info.isFile())
        return Error{QStringLiteral("\"%1\" ist keine Datei.").arg(path)};

    // A URI keeps characters such as '?' or '#' in the path from being read as options.
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(info.absoluteFilePath(), "/") +
                           (mode == OpenMode::ReadOnly ? "?mode=ro" : "?mode=rw");
    // NOMUTEX leaves out the connection's own lock, so two threads must not use the connection or
    // its statements at the same time.
    const int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                      (mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(uri.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The handle can be null here, and then only rc tells the reason. Otherwise the reason is
        // taken before the close, because the message lives in the handle, which must be closed
        // even after a failed open.
        const QString reason = errorText(db, db ? sqlite3_extended_errcode(db) : rc);
        sqlite3_close(db);
        return Error{
            QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden (%2).").arg(path, reason)};
    }
    // From here on the handle has an owner, so each early return below closes it.
    Connection connection(db);
    // Set before the first statement, so that the checks below already wait up to five seconds for
    // a lock.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    // Views and triggers in the file are its own code, not ours: they may not call functions
    // with side effects.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // The first statement reads the header: this is where a file that is no database fails.
    for (const char* first : {"PRAGMA synchronous=FULL", "SELECT count(*) FROM sqlite_master"})
        if (Status s = connection.exec(first); !s) {
            // A locked file is told apart from an unreadable one, since it may be a sound database
            // that opens later.
            if (inUse(sqlite3_extended_errcode(db)))
                return Error{QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden: %2")
                                 .arg(path, kInUse)};
            return Error{QStringLiteral("Die Datei \"%1\" ist keine lesbare Datenbank (%2).")
                             .arg(path, s.error())};
        }
    if (mode == OpenMode::ReadWrite) {
        auto pageSize = Statement::prepare(connection, "PRAGMA page_size");
        if (pageSize && pageSize->step() == Statement::Step::Row && pageSize->columnInt(0) > 0) {
            const QByteArray spill = "PRAGMA cache_spill=" +
                                     QByteArray::number(kUnspilledBytes / pageSize->columnInt(0));
            (void)connection.exec(spill.constData()); // without it, readers merely wait longer
        }
    }
    return connection;
}

// Asks SQLite instead of remembering the mode, since a file opened for writing can still end up
// read-only. A closed connection answers false.
bool Connection::isReadOnly() const
{
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

void Connection::close()
{
    if (m_db) {
        // With statements still unfinalized, close_v2 defers the release until the last of them is
        // finalized, so a Statement may be destroyed after its connection.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

Status Connection::exec(const char* sqlText)
{
    if (!m_db)
        return Error{QStringLiteral("Keine Datenbank geöffnet.")};
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sqlText, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(m_db);
        // The message from sqlite3_exec is used only when the code is neither a lock nor a full
        // disk; those get their own wording.
        QString text = inUse(code) || diskFull(m_db, code) || !message ? errorText(m_db, code)
                                                                       : QString::fromUtf8(message);
        // SQLite allocated the message and the caller must free it; a null pointer is accepted.
        sqlite3_free(message);
        return Error{text};
    }
    return {};
}

bool Connection::hasMoved() const
{
    int moved = 0;
    sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    return moved != 0;
}

std::optional<std::int64_t> Connection::dataVersion() const
{
    auto query = Statement::prepare(*this, "PRAGMA data_version");
    if (!query || query->step() != Statement::Step::Row)
        return std::nullopt;
    return query->columnInt(0);
}

Result<bool> Connection::hasTable(const QString& name) const
{
    // Views do not count, and the comparison is case-sensitive.
    auto query =
        Statement::prepare(*this, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!query)
        return Error{query.error()};
    query->bindText(1, name);
    const Statement::Step step = query->step();
    if (step == Statement::Step::Error)
        return Error{query->error()};
    return step == Statement::Step::Row;
}

std::int64_t Connection::changes() const
{
    return m_db ? std::int64_t(sqlite3_changes64(m_db)) : 0;
}

QString Connection::lastError() const
{
    return m_db ? errorText(m_db, sqlite3_extended_errcode(m_db))
                : QStringLiteral("Keine Datenbank geöffnet.");
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement&& other) noexcept : m_stmt(other.m_stmt)
{
    other.m_stmt = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Self-assignment would otherwise finalize the statement and then keep the dead pointer.
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = other.m_stmt;
        other.m_stmt = nullptr;
    }
    return *this;
}

Result<Statement> Statement::prepare(const Connection& db, std::string_view sqlText)
{
    if (!db.isOpen())
        return Error{QStringLiteral("Keine Datenbank geöffnet.")};
    return prepare(db.handle(), sqlText);
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sqlText)
{
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so the text needs no terminating zero. Only the first statement in it
    // is compiled. Text with nothing but blanks or a comment succeeds with a null statement, for
    // which isValid() is false.
    const int rc = sqlite3_prepare_v2(db, sqlText.data(), int(sqlText.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return Error{errorText(db, sqlite3_extended_errcode(db))};
    }
    return Statement(stmt);
}

void Statement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

void Statement::bindInt(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

// Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes before the call
// returns, as the local buffer is gone afterwards.
void Statement::bindText(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void Statement::bindText(int index, std::string_view utf8)
{
    // A view with a null data pointer binds SQL NULL, not an empty text.
    sqlite3_bind_text(m_stmt, index, utf8.data(), int(utf8.size()), SQLITE_TRANSIENT);
}

void Statement::bindTextNoCopy(int index, std::string_view utf8)
{
    sqlite3_bind_text(m_stmt, index, utf8.data(), int(utf8.size()), SQLITE_STATIC);
}

Statement::Step Statement::step()
{
    switch (sqlite3_step(m_stmt)) {
    case SQLITE_ROW:
        return Step::Row;
    case SQLITE_DONE:
        return Step::Done;
    default:
        return Step::Error;
    }
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    // sqlite3_reset keeps the bound values; clearing them makes a parameter left unbound in the
    // next run NULL instead of the previous run's value.
    sqlite3_clear_bindings(m_stmt);
}

void Statement::rewind()
{
    sqlite3_reset(m_stmt);
}

QString Statement::error() const
{
    sqlite3* db = sqlite3_db_handle(m_stmt);
    return errorText(db, sqlite3_extended_errcode(db));
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

// Ask before reading the value in another type: after a conversion SQLite no longer defines the
// result.
int Statement::columnType(int column) const
{
    return sqlite3_column_type(m_stmt, column);
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

// SQL NULL reads as 0; only columnType() tells the two apart.
std::int64_t Statement::columnInt(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::columnDouble(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

std::string_view Statement::columnUtf8(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // The size is asked after the text, because fetching the text may convert the value and the
    // size must be that of the UTF-8 form. It also keeps zero bytes inside the text.
    const int size = sqlite3_column_bytes(m_stmt, column);
    return text ? std::string_view(text, size_t(size)) : std::string_view();
}

sqlite3_value* Statement::columnValue(int column) const
{
    return sqlite3_column_value(m_stmt, column);
}

// Copies the text, so the result outlives the next step. NULL and empty text both come back as an
// empty string.
QString Statement::columnText(int column) const
{
    const std::string_view text = columnUtf8(column);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Transactions do not nest: a second BEGIN on the same connection fails.
Result<Transaction> Transaction::begin(Connection& db)
{
    // IMMEDIATE takes the write lock at once, so a busy file fails here and not half-way.
    if (Status s = db.exec("BEGIN IMMEDIATE"); !s)
        return Error{s.error()};
    return Transaction(&db);
}

Transaction::~Transaction()
{
    // The pointer is null after a successful commit or a move, so only the object still holding an
    // open transaction rolls back.
    if (m_db)
        (void)m_db->exec("ROLLBACK");
}

Status Transaction::commit()
{
    Status s = m_db->exec("COMMIT");
    // A failed commit keeps the pointer, so the caller can try again or let the destructor roll
    // back. After a success the object is spent and commit() must not be called again.
    if (s)
        m_db = nullptr;
    return s;
}

} // namespace orvan::store::sql
