#include "tests/support/PgServer.h"
#include "tests/support/TestSupport.h"

#include <QTest>

#include <memory>

using namespace orvan;

// The call database on a PostgreSQL server of the test's own.
class TestPostgres : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_server.reset(); }
    void serverAnswers();

private:
    std::unique_ptr<test::PgServer> m_server;
    int m_databases = 0;
    // A new, empty database on the server for one test.
    QString freshDatabase();
};

void TestPostgres::initTestCase()
{
    test::resetUserFolders();
    m_server = test::PgServer::startOrSkip();
}

QString TestPostgres::freshDatabase()
{
    const QString name = QStringLiteral("calls%1").arg(++m_databases);
    if (Status s = m_server->createDatabase(name); !s)
        qFatal("%s", qPrintable(s.error()));
    return name;
}

void TestPostgres::serverAnswers()
{
    const QString db = freshDatabase();
    auto version = m_server->psql(db, QStringLiteral("SHOW server_version_num"));
    QVERIFY_OK(version);
    QVERIFY2(version->trimmed().startsWith(u"15"), qPrintable(*version));
}

QTEST_GUILESS_MAIN(TestPostgres)
#include "tst_postgres.moc"
