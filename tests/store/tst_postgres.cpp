#include "store/Call.h"
#include "store/Database.h"
#include "store/postgres/ServerDatabase.h"
#include "tests/support/PgServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>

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
    void journalRunsSharingALineAreRefused();
    void committedCallsAreHeardByTheOthers();
    void sslModeOfTheAddressIsHonoured_data();
    void sslModeOfTheAddressIsHonoured();
    void staleServerOfACrashedTestIsStopped();

private:
    std::unique_ptr<test::PgServer> m_server;
    int m_databases = 0;
    // A new, empty database on the server for one test.
    QString freshDatabase();
};

void TestPostgres::initTestCase()
{
    test::resetUserFolders();
    // On loopback too: libpq applies sslmode to TCP connections only.
    m_server = test::PgServer::startOrSkip(true);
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

void TestPostgres::journalRunsSharingALineAreRefused()
{
    const QString uri = m_server->uri(freshDatabase());
    QVERIFY_OK(store::postgres::ServerDatabase::create(uri));
    auto first = store::postgres::ServerDatabase::open(uri, false);
    QVERIFY_OK(first);
    QVERIFY_OK(first->begin());
    QVERIFY_OK(store::recordJournalRun(*first, "J", 0, 640));
    QVERIFY_OK(first->commit());
    // The database's own constraint decides, whichever connection asks: a run that shares a
    // line with a stored one (its first, its last, one inside) is a conflict, one beside it is
    // not, and a run that ends before it starts is no run at all.
    struct Case
    {
        const char* id;
        qint64 from, to;
        bool stored, conflict;
    };
    const Case cases[] = {
        {"J", 640, 1280, false, true}, {"J", -64, 0, false, true}, {"J", 64, 128, false, true},
        {"J", 704, 1280, true, false}, {"K", 0, 640, true, false}, {"L", 64, 0, false, false},
    };
    for (const Case& c : cases) {
        auto other = store::postgres::ServerDatabase::open(uri, false);
        QVERIFY_OK(other);
        QVERIFY_OK(other->begin());
        const Status s = store::recordJournalRun(*other, c.id, c.from, c.to);
        const QString what = QStringLiteral("%1 %2..%3").arg(c.id).arg(c.from).arg(c.to);
        QVERIFY2(bool(s) == c.stored, qPrintable(what));
        QVERIFY2(other->lastWasConflict() == c.conflict, qPrintable(what));
        if (s)
            QVERIFY_OK(other->commit());
        else
            other->rollback();
    }
}

void TestPostgres::committedCallsAreHeardByTheOthers()
{
    const QString uri = m_server->uri(freshDatabase());
    QVERIFY_OK(store::postgres::ServerDatabase::create(uri));
    auto writer = store::postgres::ServerDatabase::open(uri, false);
    auto reader = store::postgres::ServerDatabase::open(uri, true);
    QVERIFY_OK(writer);
    QVERIFY_OK(reader);
    const auto version = [](store::postgres::ServerDatabase& db) {
        auto v = db.dataVersion();
        return v ? *v : -1;
    };
    const qint64 readerBefore = version(*reader);
    const qint64 writerBefore = version(*writer);
    const auto store = [&](bool commit) {
        QVERIFY_OK(writer->begin());
        QVERIFY_OK(writer->insertCall(
            store::parseCall({"24.12.97", "08:15", "00:03:20", "3", "0891234567", "12", "1,44"})
                .value()));
        if (commit)
            QVERIFY_OK(writer->commit());
        else
            writer->rollback();
    };
    // Rolled back: nothing to hear.
    store(false);
    QTest::qWait(200);
    QCOMPARE(version(*reader), readerBefore);
    // Committed: the reader hears it, the writer not of itself.
    store(true);
    QTRY_VERIFY(version(*reader) != readerBefore);
    QCOMPARE(version(*writer), writerBefore);
}

void TestPostgres::sslModeOfTheAddressIsHonoured_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("refusal"); // empty: the database opens
    // The test server offers no SSL: an address that demands it is refused with a message
    // that says why; one that merely prefers it or turns it off connects.
    QTest::newRow("require") << "require"
                             << "verlangt eine verschlüsselte Verbindung (sslmode=require), der "
                                "Server bietet aber keine an";
    QTest::newRow("verify-full") << "verify-full"
                                 << "(sslmode=verify-full)";
    QTest::newRow("disable") << "disable" << QString();
    QTest::newRow("prefer") << "prefer" << QString();
    QTest::newRow("unknown") << "immer"
                             << "ist nicht erreichbar";
}

void TestPostgres::sslModeOfTheAddressIsHonoured()
{
    QFETCH(QString, mode);
    QFETCH(QString, refusal);
    const QString name = freshDatabase();
    QVERIFY_OK(store::Database::create(m_server->uri(name)));
    const QString address = m_server->tcpUri(name) + QStringLiteral("?sslmode=") + mode;
    auto db = store::Database::open(address, true);
    if (refusal.isEmpty()) {
        QVERIFY_OK(db);
        QVERIFY_OK((*db)->callCount());
        return;
    }
    QVERIFY(!db);
    QVERIFY2(db.error().contains(refusal), qPrintable(db.error()));
    // The writing path refuses alike.
    QVERIFY(!store::Database::open(address, false));
}

void TestPostgres::staleServerOfACrashedTestIsStopped()
{
    auto left = test::PgServer::start();
    QVERIFY_OK(left);
    const QString folder = (*left)->socketFolder();
    QFile pidFile(folder + QStringLiteral("/data/postmaster.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toLongLong());
    QVERIFY(postmaster > 0 && ::kill(postmaster, 0) == 0);
    // As if its test had crashed: the process the folder names is gone.
    QProcess gone;
    gone.start(QStringLiteral("true"));
    QVERIFY(gone.waitForStarted());
    const qint64 dead = gone.processId();
    QVERIFY(gone.waitForFinished());
    QFile owner(folder + QStringLiteral("/owner"));
    QVERIFY(owner.open(QIODevice::WriteOnly | QIODevice::Truncate));
    owner.write(QByteArray::number(dead));
    owner.close();
    auto next = test::PgServer::start();
    QVERIFY_OK(next);
    // Another test program starting a server at the same moment may be the one that removes it.
    QTRY_VERIFY(!QFileInfo::exists(folder));
    QTRY_VERIFY(::kill(postmaster, 0) != 0);
    // This test's own servers are not taken for stale ones.
    QVERIFY(QFileInfo::exists((*next)->socketFolder()));
    QVERIFY(QFileInfo::exists(m_server->socketFolder()));
}

QTEST_GUILESS_MAIN(TestPostgres)
#include "tst_postgres.moc"
