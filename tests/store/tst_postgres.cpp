#include "store/Call.h"
#include "store/postgres/ServerDatabase.h"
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
    void journalRunsSharingALineAreRefused();
    void committedCallsAreHeardByTheOthers();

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

QTEST_GUILESS_MAIN(TestPostgres)
#include "tst_postgres.moc"
