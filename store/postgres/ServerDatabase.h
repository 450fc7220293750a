#pragma once

#include "common/Result.h"
#include "store/Call.h"
#include "store/Database.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace orvan::store {
class CallStore;
struct SkippedRows;
} // namespace orvan::store

// A call database on a PostgreSQL server, through libpq: the same tables as an SQLite file
// (store/Schema.h), with dates as date and amounts as bigint ten-thousandths. The program never
// holds a password: libpq reads it from the password file or the service file, and the URI's
// sslmode is libpq's own.
namespace orvan::store::postgres {

// Whether a database name names a server database rather than a file: a connection URI
// (postgresql://host/dbname, postgres://…) or a libpq service ("service=NAME").
bool isServerLocation(const QString& location);

// Appends a text value in COPY's text format (backslash, tab and line breaks escaped).
void appendCopyText(QByteArray& line, std::string_view text);

class ServerDatabase final : public Database
{
public:
    ~ServerDatabase() override;
    ServerDatabase(ServerDatabase&& other) noexcept;
    ServerDatabase& operator=(ServerDatabase&& other) noexcept;
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    // Connects and checks that the database holds every table, column and view of the schema;
    // what is missing is named. readOnly: every transaction of the session reads only.
    static Result<ServerDatabase> open(const QString& location, bool readOnly);
    // Makes the schema in an existing, empty server database, all or nothing. A database that
    // already holds a call table is never touched.
    static Status create(const QString& location);

    const QString& location() const override { return m_location; }
    bool readOnly() const override { return m_readOnly; }
    const void* handle() const override { return m_conn; }

    // Every call in table order.
    Result<SkippedRows> readCalls(CallStore& calls) override;
    Result<std::int64_t> callCount() override;

    Status checkWritable() override;
    Status begin() override;
    Status commit() override;
    void rollback() override;
    bool inTransaction() const override { return m_inTransaction; }

    Status insertCall(const CallRecord& call) override;

    // The last failure was another take-over of the same lines, committed first.
    bool lastWasConflict() const override { return m_conflict; }

    // Runs SQL text without values (tests, schema).
    Status exec(const QString& sqlText) override;
    Result<std::int64_t> run(std::string_view sqlText, const Values& values = {}) override;
    Result<ResultRows> query(std::string_view sqlText, const Values& values = {}) override;
    Status queryEach(std::string_view sqlText, const Values& values,
                     const std::function<void(const ResultRow&)>& each) override;
    // The same with text values (nothing is NULL), each row as its cells.
    Result<std::vector<std::vector<std::optional<QByteArray>>>>
    rows(std::string_view sqlText, const std::vector<std::optional<QByteArray>>& values = {});

    Result<bool> hasTable(const QString& name) override;
    // Every table of the schema list is there from the start (checked when opened).
    Status ensureTable(const QString&) override { return {}; }
    Status lockTables(const QStringList& tables) override;
    // Through COPY.
    using Database::insertRows;
    Status insertRows(const QString& table, const QStringList& columns, std::size_t count,
                      const RowFill& fill) override;
    // Stores rows in COPY text format (a line per row, values tab-separated) into columns of
    // table, inside the open transaction.
    Status copyIn(const QString& table, const QStringList& columns, const QByteArray& lines);
    // Replaces every row of table by these (COPY lines), in a transaction of its own.
    Status replaceRows(const QString& table, const QStringList& columns, const QByteArray& lines);

    // Changes whenever another connection has committed calls to the database, never for this
    // connection's own: every commit that stored calls notifies the other connections, which
    // count what they hear. The first call starts listening.
    Result<std::int64_t> dataVersion() override;

private:
    ServerDatabase() = default;
    // The German message for a failed statement; notes a conflict or a missing right.
    QString failure(pg_result* result);
    Status execParams(const char* sqlText, const std::vector<QByteArray>& values,
                      const std::vector<bool>& nulls = {});
    // A statement with values, its result or the German message.
    Result<std::shared_ptr<pg_result>> execValues(std::string_view sqlText, const Values& values);
    Status checkSchema();

    pg_conn* m_conn = nullptr;
    QString m_location;
    bool m_readOnly = false;
    bool m_inTransaction = false;
    bool m_conflict = false;
    bool m_storedCalls = false; // in the open transaction: notify the others at its commit
    bool m_listening = false;
    bool m_insertPrepared = false; // the call insert, prepared on this connection
    std::int64_t m_heard = 0;
};

} // namespace orvan::store::postgres
