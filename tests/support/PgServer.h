#pragma once

#include "common/Result.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace orvan::test {

// A PostgreSQL 15 server of its own for one test program: initdb and pg_ctl in a temporary
// folder, listening on a Unix socket in that folder only (and on a loopback port when asked),
// with trust authentication for the local socket. The server refuses to run as root, so under
// root (as CI runs) it runs as the system user "postgres" (else "nobody") through runuser,
// with the folder owned by that user. Stopped and removed when the object goes; a server left
// by a test that crashed is stopped and removed by the next one that starts a server.
class PgServer
{
public:
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Starts a server; an error when the programs are missing or it does not come up.
    static Result<std::unique_ptr<PgServer>> start(bool tcp = false);

    // For test programs: the server, or nullptr after QSKIP (no server programs on this
    // machine) or QFAIL (ORVAN_REQUIRE_POSTGRES is set, as CI sets it, or the server failed).
    // Call from initTestCase and return when it gives nullptr.
    static std::unique_ptr<PgServer> startOrSkip(bool tcp = false);

    // Makes a new, empty database on the server, owned by owner (the superuser when empty).
    Status createDatabase(const QString& name, const QString& owner = {});
    // Runs SQL text through psql as the superuser on database name; the output (unaligned,
    // tuples only), or an error with psql's message.
    Result<QString> psql(const QString& database, const QString& sqlText);

    // A connection URI for database name as user (the superuser when empty), through the socket.
    QString uri(const QString& database, const QString& user = {}) const;
    // The same over loopback TCP (a server started with tcp only).
    QString tcpUri(const QString& database, const QString& user = {}) const;
    const QString& socketFolder() const { return m_folder; }
    const QString& superuser() const { return m_superuser; }
    int port() const { return m_port; }

    static QString binFolder();

private:
    PgServer() = default;
    // Stops and removes the servers of test processes that ended without doing so (a crash,
    // a kill): each server's folder names the process it belongs to.
    static void stopStaleServers();
    Result<QString> run(const QString& program, const QStringList& arguments,
                        int timeoutMs = 60000);
    QString m_folder;
    QString m_runAs; // the system user the server runs as; empty: this process's own
    QString m_superuser = QStringLiteral("orvan");
    int m_port = 0;
    bool m_started = false;
};

} // namespace orvan::test
