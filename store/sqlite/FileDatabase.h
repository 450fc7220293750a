#pragma once

#include "store/Database.h"
#include "store/Sqlite.h"

#include <QString>

#include <map>
#include <string>

// A call database in an SQLite file, behind the store's engine interface.
namespace orvan::store::sqlite {

// "$1" … become "?1" …, outside quoted names and texts: SQLite reads "$1" as a named parameter
// numbered by where it first appears, not as the first one.
std::string numberedParameters(std::string_view sqlText);

class FileDatabase final : public Database
{
public:
    // Opens an existing file that holds the call table; never creates one.
    static Result<std::unique_ptr<FileDatabase>> open(const QString& path, bool readOnly);
    // The same on a connection opened already.
    FileDatabase(QString path, sql::Connection connection, bool readOnly);
    // The interface over a connection that stays the caller's and must outlive it.
    static std::unique_ptr<FileDatabase> over(sql::Connection& connection);
    ~FileDatabase() override;

    const QString& location() const override { return m_path; }
    bool readOnly() const override { return m_readOnly; }
    const void* handle() const override { return m_connection->handle(); }

    Status checkWritable() override;
    Status begin() override;
    Status commit() override;
    void rollback() override;
    bool inTransaction() const override { return m_inTransaction; }
    bool lastWasConflict() const override { return false; }

    Result<std::int64_t> run(std::string_view sqlText, const Values& values = {}) override;
    Result<ResultRows> query(std::string_view sqlText, const Values& values = {}) override;
    Status queryEach(std::string_view sqlText, const Values& values,
                     const std::function<void(const ResultRow&)>& each) override;
    Status exec(const QString& sqlText) override;

    Result<bool> hasTable(const QString& name) override;
    Status ensureTable(const QString& name) override;
    Status lockTables(const QStringList&) override { return {}; }
    using Database::insertRows;
    Status insertRows(const QString& table, const QStringList& columns, std::size_t count,
                      const RowFill& fill) override;

    Result<SkippedRows> readCalls(CallStore& calls) override;
    Result<std::int64_t> callCount() override;
    Status insertCall(const CallRecord& call) override;

    Result<std::int64_t> dataVersion() override;

    // The file's own connection, for what only a file has (its pages, its rowids).
    sql::Connection& connection() { return *m_connection; }

private:
    // The statement of that text, prepared once per connection and ready to bind.
    Result<sql::Statement*> statement(std::string_view sqlText);

    QString m_path;
    sql::Connection m_own;
    sql::Connection* m_connection = &m_own;
    bool m_readOnly = false;
    bool m_inTransaction = false;
    std::map<std::string, sql::Statement, std::less<>> m_statements;
    sql::Statement m_insertCall;
};

} // namespace orvan::store::sqlite
