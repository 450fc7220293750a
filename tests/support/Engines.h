#pragma once

#include "tests/support/PgServer.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace orvan::test {

// The two engines behind the store, for tests of a behaviour that is the engine's: a data table
// gets a row "file" (SQLite) and a row "server" (the test's own PostgreSQL server), and each
// test asks for a fresh database of its row's engine.
class Engines
{
public:
    // From initTestCase: starts the server. Without the server programs the server rows are
    // skipped with a line saying so; when ORVAN_REQUIRE_POSTGRES is set (as CI sets it) or the
    // server fails to start, the test fails.
    void start();
    void stop() { m_server.reset(); }

    // Adds a column "onServer" and the rows "file" and "server" to the current _data table.
    static void addRows();
    // Whether the current row is the server's.
    static bool isServerRow();

    // A new call database of the current row's engine, its schema made; skips a server row
    // without a server (returns an empty text then; the caller returns).
    QString fresh();
    // A new, empty database of the current row's engine without a schema: a file name that
    // does not exist yet, or an empty server database.
    QString freshEmpty();

    PgServer* server() const { return m_server.get(); }

private:
    std::unique_ptr<PgServer> m_server;
    QString m_missing; // why there is no server
    QTemporaryDir m_folder;
    int m_count = 0;
};

} // namespace orvan::test
