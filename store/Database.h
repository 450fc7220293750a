#pragma once

#include "common/Result.h"
#include "store/Call.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvan::store {

class CallStore;
struct SkippedRows;

// A value bound to a parameter of a statement: NULL, a whole number or a text.
class Value
{
public:
    enum class Kind : std::uint8_t { Null, Integer, Text };

    Value() = default;
    template <std::integral T>
    requires(!std::is_same_v<T, bool>) Value(T number)
        : m_kind(Kind::Integer), m_integer(std::int64_t(number))
    {
    }
    Value(const QString& text) : m_kind(Kind::Text), m_text(text.toUtf8()) {}
    Value(const char* utf8) : m_kind(Kind::Text), m_text(utf8) {}
    Value(QByteArray utf8) : m_kind(Kind::Text), m_text(std::move(utf8)) {}
    // NULL when empty, else the text.
    Value(const std::optional<QByteArray>& utf8)
        : m_kind(utf8 ? Kind::Text : Kind::Null), m_text(utf8.value_or(QByteArray()))
    {
    }
    template <typename T> static Value orNull(const std::optional<T>& value)
    {
        return value ? Value(*value) : Value();
    }

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    std::int64_t integer() const { return m_integer; }
    // The text, or the number written out in decimal.
    QByteArray utf8() const
    {
        return m_kind == Kind::Integer ? QByteArray::number(qint64(m_integer)) : m_text;
    }
    const QByteArray& text() const { return m_text; }
    // Makes this the text, in the room the value had: filling the values of many rows one
    // after another needs no allocation for each.
    void setText(QStringView text);

private:
    Kind m_kind = Kind::Null;
    std::int64_t m_integer = 0;
    QByteArray m_text;
};

using Values = std::vector<Value>;

// One row of a query's result, each cell as its text in UTF-8 (a number in decimal, a date as
// YYYY-MM-DD), nothing for NULL: the same for either engine.
struct ResultRow
{
    std::vector<std::optional<QByteArray>> cells;

    int size() const { return int(cells.size()); }
    bool isNull(int column) const { return !cells.at(size_t(column)); }
    QString text(int column) const;
    // Nothing for NULL or a cell that is not a whole number.
    std::optional<std::int64_t> number(int column) const;
};
using ResultRows = std::vector<ResultRow>;

// A call database, a file or a server database, as the program uses it. Code above this
// interface (the data control, the take-over, names, the tables of tariffs, marks and the
// change log) is written once for both engines:
// - statements name tables and columns in double quotes and take values as $1, $2, … bound by
//   index, never spliced into the text; SQL both engines speak (no "::" casts, no PRAGMA);
// - every table is in the one schema list (store/Schema.h); a file may lack a side table until
//   ensureTable() makes it before its first write.
class Database
{
public:
    virtual ~Database() = default;

    // Whether location names a server database (postgresql://…, postgres://…, service=…)
    // rather than a database file.
    static bool isServerLocation(const QString& location);
    // Opens the database location names, checking that it is a call database; never creates
    // one. readOnly: nothing is written through this connection.
    static Result<std::unique_ptr<Database>> open(const QString& location, bool readOnly);
    // Makes a new call database with its whole schema, all or nothing; never over an
    // existing one.
    static Status create(const QString& location);

    virtual const QString& location() const = 0;
    virtual bool readOnly() const = 0;
    // Which connection this is: another value once the database is opened anew.
    virtual const void* handle() const = 0;

    // Whether a write may be tried: a file that was deleted, moved or write-protected since it
    // was opened, or a connection for reading only, says so (a server says itself what the
    // role may write).
    virtual Status checkWritable() = 0;

    // One write transaction at a time; what is written in it is kept by commit() alone.
    virtual Status begin() = 0;
    virtual Status commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;
    // The last failure was another connection's write of the same rows committed first (a
    // server's constraint, or its transaction lost against another): running again may help.
    virtual bool lastWasConflict() const = 0;

    // A statement with values: how many rows it changed.
    virtual Result<std::int64_t> run(std::string_view sqlText, const Values& values = {}) = 0;
    // The rows of a query with values.
    virtual Result<ResultRows> query(std::string_view sqlText, const Values& values = {}) = 0;
    // The same one row at a time, for many rows: each cell points into the engine's own buffer
    // and is valid only during the call of each.
    virtual Status queryEach(std::string_view sqlText, const Values& values,
                             const std::function<void(const ResultRow&)>& each) = 0;
    // SQL text without values: schema statements.
    virtual Status exec(const QString& sqlText) = 0;

    // Whether the database holds a table of that name; an error when it cannot be asked.
    virtual Result<bool> hasTable(const QString& name) = 0;
    // Makes a table of the schema list that a file made before it lacks (nothing on a server,
    // which has every table from the start).
    virtual Status ensureTable(const QString& name) = 0;
    // Keeps other writers of these tables waiting until this transaction ends, readers not.
    virtual Status lockTables(const QStringList& tables) = 0;
    // Adds rows of values for columns of a table inside the open transaction, the fastest way
    // the engine has.
    Status insertRows(const QString& table, const QStringList& columns,
                      const std::vector<Values>& rows);
    // The same for count rows that fill(row, values) gives one at a time, into values that
    // hold the row before (one for each column).
    using RowFill = std::function<void(std::size_t row, Values& values)>;
    virtual Status insertRows(const QString& table, const QStringList& columns, std::size_t count,
                              const RowFill& fill) = 0;

    // Every call in table order.
    virtual Result<SkippedRows> readCalls(CallStore& calls) = 0;
    virtual Result<std::int64_t> callCount() = 0;
    // Stores one call; fastest inside a transaction.
    virtual Status insertCall(const CallRecord& call) = 0;

    // Changes whenever another connection has committed calls to the database, never for this
    // connection's own writes.
    virtual Result<std::int64_t> dataVersion() = 0;
};

// The table of the journal's bookkeeping: which runs of a journal's lines are stored.
inline const QString kJournalRunTable = QStringLiteral("Journalbereiche");

// The journal's bookkeeping, written once over the interface: the runs of journal lines
// recorded under id, as byte offsets of their first and last line.
struct JournalRun
{
    std::int64_t from = 0;
    std::int64_t to = 0;
};
Result<std::vector<JournalRun>> journalRuns(Database& db, const QString& id);
// Records a run inside the open transaction; on a server a run that shares a line with one
// another take-over recorded fails as a conflict (lastWasConflict), at the latest when that
// one commits.
Status recordJournalRun(Database& db, const QString& id, std::int64_t from, std::int64_t to);

} // namespace orvan::store
