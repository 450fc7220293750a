#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace orvan::store::sql {

enum class OpenMode { ReadWrite, ReadOnly };

// The reason for a failed call in words a user can act on: a file in use by another program
// and a full disk say so; anything else gives SQLite's own text.
QString errorText(sqlite3* db, int extendedCode);

// One connection to an SQLite file. Opening never creates the file.
class Connection
{
public:
    Connection() = default;
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens an existing file by URI (mode=rw or mode=ro), with synchronous=FULL and a busy
    // timeout. A file that is write-protected by the system opens for reading only.
    static Result<Connection> open(const QString& path, OpenMode mode = OpenMode::ReadWrite);

    bool isOpen() const { return m_db != nullptr; }
    bool isReadOnly() const;
    sqlite3* handle() const { return m_db; }
    void close();

    // The file was deleted or renamed since it was opened: the connection would keep writing
    // into a file nobody sees.
    bool hasMoved() const;
    // A number that changes whenever another connection commits to the file, never for this
    // connection's own writes; nothing when it cannot be read.
    std::optional<std::int64_t> dataVersion() const;
    // Whether the database holds a table of that name; an error when it cannot be asked.
    Result<bool> hasTable(const QString& name) const;
    // The rows the last INSERT, UPDATE or DELETE changed.
    std::int64_t changes() const;

    // Runs SQL text without values (schema statements, pragmas, transaction control).
    Status exec(const char* sqlText);
    QString lastError() const;

private:
    explicit Connection(sqlite3* db) : m_db(db) {}
    sqlite3* m_db = nullptr;
};

// A prepared statement. Values are always bound, never spliced into the text.
class Statement
{
public:
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    static Result<Statement> prepare(const Connection& db, std::string_view sqlText);
    // On the connection of another statement.
    static Result<Statement> prepare(sqlite3* db, std::string_view sqlText);
    bool isValid() const { return m_stmt != nullptr; }
    sqlite3_stmt* handle() const { return m_stmt; }

    void bindNull(int index);
    void bindInt(int index, std::int64_t value);
    void bindText(int index, const QString& value);
    void bindText(int index, std::string_view utf8);
    // Binds without a copy: the text must stay unchanged until the statement is stepped and
    // reset.
    void bindTextNoCopy(int index, std::string_view utf8);

    enum class Step { Row, Done, Error };
    Step step();
    void reset();
    // Ready to step again with the values bound before.
    void rewind();
    QString error() const;

    int columnCount() const;
    int columnType(int column) const; // SQLITE_INTEGER, SQLITE_TEXT, ...
    QString columnName(int column) const;
    std::int64_t columnInt(int column) const;
    double columnDouble(int column) const;
    std::string_view columnUtf8(int column) const; // valid until the next step
    QString columnText(int column) const;
    // The column's value itself, read with sqlite3_value_* at the cost of one call per cell;
    // valid until the next step, on this thread.
    sqlite3_value* columnValue(int column) const;

private:
    explicit Statement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    sqlite3_stmt* m_stmt = nullptr;
};

// A write transaction that rolls back unless committed.
class Transaction
{
public:
    static Result<Transaction> begin(Connection& db);
    Transaction(Transaction&& other) noexcept : m_db(other.m_db) { other.m_db = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    Status commit();

private:
    explicit Transaction(Connection* db) : m_db(db) {}
    Connection* m_db = nullptr;
};

} // namespace orvan::store::sql
