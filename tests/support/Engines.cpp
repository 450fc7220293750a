/*
 * Gives each test a database location that fits its data row: a file path in a temporary folder or
 * the address of a database on the test's server. Start decides once whether there is a server;
 * later calls only look at the pointer it leaves. QTest::qFail and qSkip record a result without
 * leaving the function, so a return follows each.
 */
#include "tests/support/Engines.h"

#include "store/Database.h"

#include <QFileInfo>
#include <QTest>

namespace orvan::test {

void Engines::start()
{
    // When set, the check for initdb cannot lead to a skip, and missing programs surface as a
    // failed start.
    const bool required = !qEnvironmentVariableIsEmpty("ORVAN_REQUIRE_POSTGRES");
    if (!QFileInfo(PgServer::binFolder() + QStringLiteral("/initdb")).isExecutable() && !required) {
        m_missing = QStringLiteral("PostgreSQL 15 is not installed (%1): the server rows are "
                                   "skipped; install postgresql-15 to run them")
                        .arg(PgServer::binFolder());
        qWarning("%s", qPrintable(m_missing));
        return;
    }
    auto server = PgServer::start();
    if (!server) {
        QTest::qFail(
            qPrintable(QStringLiteral("PostgreSQL server does not start: %1").arg(server.error())),
            __FILE__, __LINE__);
        return;
    }
    m_server = std::move(server).value();
}

void Engines::addRows()
{
    QTest::addColumn<bool>("onServer");
    QTest::newRow("file") << false;
    QTest::newRow("server") << true;
}

bool Engines::isServerRow()
{
    // The tag decides, not the column "onServer"; a row with another tag, or none, gets a file.
    return qstrcmp(QTest::currentDataTag(), "server") == 0;
}

QString Engines::freshEmpty()
{
    // One count serves both engines, so no name comes twice.
    const QString name = QStringLiteral("calls%1").arg(++m_count);
    if (!isServerRow())
        return m_folder.filePath(name + QStringLiteral(".mdb"));
    if (!m_server) {
        QTest::qSkip(qPrintable(m_missing.isEmpty() ? QStringLiteral("no server") : m_missing),
                     __FILE__, __LINE__);
        return {};
    }
    if (Status s = m_server->createDatabase(name); !s) {
        QTest::qFail(qPrintable(s.error()), __FILE__, __LINE__);
        return {};
    }
    return m_server->uri(name);
}

QString Engines::fresh()
{
    const QString location = freshEmpty();
    // The skip or failure is already recorded.
    if (location.isEmpty())
        return {};
    if (Status s = store::Database::create(location); !s) {
        QTest::qFail(qPrintable(s.error()), __FILE__, __LINE__);
        return {};
    }
    return location;
}

} // namespace orvan::test
