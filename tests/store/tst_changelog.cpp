/*
 * Checks the log of changes kept in the database, where every entry's hash is made over its own
 * fields and the hash of the entry before. Tests append entries through a connection, read the log
 * back and have verifyChangeLog go through the chain, which must hold after normal use and break
 * at a known entry after the table was changed by other means. Both SQLite files and a PostgreSQL
 * server are covered. Appending is part of the caller's transaction: a rollback takes the entry
 * along, and on the server a second connection waits until the first one commits.
 */
#include "store/ChangeLog.h"
#include "store/ExtensionIds.h"
#include "store/Names.h"
#include "store/Sqlite.h"
#include "store/postgres/ServerDatabase.h"
#include "tests/support/PgServer.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>

using namespace orvan;

namespace {

// Makes a change with the given number of calls of 60 seconds each. The first call carries the
// whole amount, so change("Import", 3, 7) sums up to 3 calls, 180 seconds and an amount of 7. With
// no calls the amount is not used.
store::Change change(const char* what, std::int64_t calls = 0, std::int64_t amount = 0)
{
    store::Change c{QString::fromUtf8(what), QStringLiteral("Journal 2027-01-03.txt"), {}};
    for (std::int64_t i = 0; i < calls; ++i)
        c.calls.addCall(60, 1, i == 0 ? amount : 0);
    return c;
}

} // namespace

class TestChangeLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_server.reset(); }
    void entriesChainAndGoWithTheirTransaction();
    void changesMadeOutsideAreFound_data();
    void changesMadeOutsideAreFound();
    void namesAndPhoneBookAreLogged();
    void serverEntriesQueueAcrossConnections();

private:
    QString fileWithEntries(const QString& name, int entries);
    // One directory for the whole run, unlike a fresh one for each test, so every test and data
    // row needs a file name of its own.
    QTemporaryDir m_dir;
    std::unique_ptr<test::PgServer> m_server;
};

void TestChangeLog::initTestCase()
{
    test::resetUserFolders();
    QVERIFY(m_dir.isValid());
}

// Entry i has i calls and the amount 12500 * i, so no two entries are alike. The connection closes
// on return and leaves the file free for other programs.
QString TestChangeLog::fileWithEntries(const QString& name, int entries)
{
    const QString file = test::makeCallDatabase(m_dir.filePath(name));
    auto db = store::sql::Connection::open(file);
    // QVERIFY returns without a value and does not suit a function that returns a QString, so a
    // failure ends the whole run here.
    if (!db)
        qFatal("%s", qPrintable(db.error()));
    for (int i = 1; i <= entries; ++i)
        if (Status s = store::appendChange(*db, change("Übernahme", i, 12500 * i)); !s)
            qFatal("%s", qPrintable(s.error()));
    return file;
}

void TestChangeLog::entriesChainAndGoWithTheirTransaction()
{
    const QString file = fileWithEntries(QStringLiteral("chain.mdb"), 2);
    // A new connection: the third entry has to continue the chain from what the file holds, not
    // from anything kept in memory.
    auto db = store::sql::Connection::open(file);
    QVERIFY_OK(db);
    {
        // An entry written inside a transaction that is rolled back is gone with the change.
        auto t = store::sql::Transaction::begin(*db);
        // The transaction is never committed, so leaving the block rolls it back.
        QVERIFY_OK(t);
        QVERIFY_OK(store::appendChange(*db, change("Löschung", 5)));
    }
    QVERIFY_OK(store::appendChange(*db, change("Import", 3, 7)));

    auto entries = store::readChangeLog(*db);
    QVERIFY_OK(entries);
    QCOMPARE(entries->size(), size_t(3));
    // Number 3 and not 4: the entry rolled back leaves no gap, which the check would take for a
    // removed entry.
    QCOMPARE(entries->at(2).number, 3);
    QCOMPARE(entries->at(2).what, QStringLiteral("Import"));
    QCOMPARE(entries->at(2).calls, 3);
    QCOMPARE(entries->at(2).seconds, 180);
    QCOMPARE(entries->at(2).amount, 7);
    QCOMPARE(entries->at(2).user, store::systemUser());
    QVERIFY(!entries->at(2).program.isEmpty());
    QCOMPARE(entries->at(1).hash.size(), 64);
    QVERIFY(entries->at(1).hash != entries->at(2).hash);
    const store::ChangeLogCheck check = store::verifyChangeLog(*entries);
    QVERIFY(check.intact);
    QCOMPARE(check.text(), QStringLiteral("Protokoll geprüft: unverändert (3 Einträge)"));

    // A file without the log has an empty one, and that is intact.
    const QString empty = test::makeCallDatabase(m_dir.filePath(QStringLiteral("none.mdb")));
    // Opened read-only, so reading cannot create the missing table on the way.
    auto none = store::sql::Connection::open(empty, store::sql::OpenMode::ReadOnly);
    QVERIFY_OK(none);
    auto nothing = store::readChangeLog(*none);
    QVERIFY_OK(nothing);
    QVERIFY(nothing->empty());
    QVERIFY(store::verifyChangeLog(*nothing).intact);
}

void TestChangeLog::changesMadeOutsideAreFound_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<qint64>("brokenAt");
    QTest::addColumn<QString>("reason");
    // Four entries; each case changes the file with SQLite's own shell, as anyone could.
    QTest::newRow("detail changed") << "UPDATE Protokoll SET Angaben = 'x' WHERE Nr = 2"
                                    << qint64(2) << "Eintrag 2 passt nicht";
    // Verification makes the hash of entry 3 anew over the changed amount and no longer gets the
    // stored one.
    QTest::newRow("amount changed")
        << "UPDATE Protokoll SET Betrag = 0 WHERE Nr = 3" << qint64(3) << "Eintrag 3 passt nicht";
    QTest::newRow("user changed") << "UPDATE Protokoll SET Benutzer = 'chef' WHERE Nr = 1"
                                  << qint64(1) << "Eintrag 1 passt nicht";
    // Numbers must run without a gap, so the break is reported at the missing number 2 and not at
    // 3, the next entry present.
    QTest::newRow("middle removed")
        << "DELETE FROM Protokoll WHERE Nr = 2" << qint64(2) << "Eintrag 2 fehlt";
    // The log must begin with 1; without that rule a shortened beginning would go unnoticed.
    QTest::newRow("first removed")
        << "DELETE FROM Protokoll WHERE Nr = 1" << qint64(1) << "Eintrag 1 fehlt";
    // Removed and the later ones renumbered: the hash chain still breaks.
    QTest::newRow("removed, renumbered")
        << "DELETE FROM Protokoll WHERE Nr = 2; UPDATE Protokoll SET Nr = Nr - 1 WHERE Nr > 2"
        << qint64(2) << "Eintrag 2 passt nicht";
    // An entry rewritten with a hash made anew over its changed fields (%1): the next one
    // breaks, as its hash was made over the old one.
    QTest::newRow("entry and its hash rewritten")
        << "UPDATE Protokoll SET Verbindungen = 1, Hashwert = '%1' WHERE Nr = 2" << qint64(3)
        << "Eintrag 3 passt nicht";
}

void TestChangeLog::changesMadeOutsideAreFound()
{
    QFETCH(QString, sql);
    QFETCH(qint64, brokenAt);
    QFETCH(QString, reason);
    // Named after the data row, as all cases share one directory.
    const QString file = fileWithEntries(QStringLiteral("%1.mdb").arg(QTest::currentDataTag()), 4);
    if (sql.contains(u"%1")) {
        auto db = store::sql::Connection::open(file, store::sql::OpenMode::ReadOnly);
        QVERIFY_OK(db);
        auto entries = store::readChangeLog(*db);
        QVERIFY_OK(entries);
        // Index 1 is entry 2. Its copy gets the same single call that the SQL writes, and its hash
        // is made over entry 1's hash, so entry 2 passes the check by itself and only entry 3,
        // built on the old hash, gives the change away.
        store::ChangeEntry rewritten = entries->at(1);
        rewritten.calls = 1;
        sql = sql.arg(rewritten.expectedHash(entries->at(0).hash));
    }
    QProcess shell;
    // Needs the sqlite3 program in the search path; without it the wait fails and so does the
    // test. Bad SQL shows in the exit code.
    shell.start(QStringLiteral("sqlite3"), {file, sql});
    QVERIFY(shell.waitForFinished(30000));
    QCOMPARE(shell.exitCode(), 0);

    auto db = store::sql::Connection::open(file, store::sql::OpenMode::ReadOnly);
    QVERIFY_OK(db);
    auto entries = store::readChangeLog(*db);
    QVERIFY_OK(entries);
    const store::ChangeLogCheck check = store::verifyChangeLog(*entries);
    QVERIFY(!check.intact);
    QCOMPARE(check.brokenAt, brokenAt);
    QVERIFY2(check.text().startsWith(
                 QStringLiteral("Protokoll geprüft: verändert ab Eintrag %1").arg(brokenAt)),
             qPrintable(check.text()));
    QVERIFY2(check.reason.startsWith(reason), qPrintable(check.reason));
}

// Each of the three writes below has to add one entry by itself, in the order of the calls.
void TestChangeLog::namesAndPhoneBookAreLogged()
{
    const QString file = test::makeCallDatabase(m_dir.filePath(QStringLiteral("names.mdb")));
    auto db = store::sql::Connection::open(file);
    QVERIFY_OK(db);
    store::ExtensionNames names;
    names.setName(3, QStringLiteral("Einkauf"));
    QVERIFY_OK(store::writeExtensionNames(*db, names));
    store::PhoneBook book;
    QVERIFY_OK(book.set(QStringLiteral("0891234"), QStringLiteral("Kunde")));
    QVERIFY_OK(store::writePhoneBook(*db, book));
    store::ExtensionIds ids;
    ids.setId(3, QStringLiteral("SIP/203"));
    QVERIFY_OK(store::writeExtensionIds(*db, ids));
    auto entries = store::readChangeLog(*db);
    QVERIFY_OK(entries);
    QCOMPARE(entries->size(), size_t(3));
    QCOMPARE(entries->at(2).what, QStringLiteral("Kennungen der Nebenstellen"));
    QCOMPARE(entries->at(2).detail, QStringLiteral("3 = SIP/203"));
    QCOMPARE(entries->at(0).what, QStringLiteral("Namen der Nebenstellen"));
    QCOMPARE(entries->at(0).detail, QStringLiteral("3 Einkauf"));
    QCOMPARE(entries->at(1).what, QStringLiteral("Telefonbuch"));
    // The phone book is logged by its number of entries only, while names and identifiers are
    // written out.
    QCOMPARE(entries->at(1).detail, QStringLiteral("ersetzt durch 1 Eintrag"));
    QVERIFY(store::verifyChangeLog(*entries).intact);
}

void TestChangeLog::serverEntriesQueueAcrossConnections()
{
    m_server = test::PgServer::startOrSkip();
    // The helper cannot leave this function for us, so without a server the test has to end here.
    if (!m_server)
        return;
    QVERIFY_OK(m_server->createDatabase(QStringLiteral("log")));
    const QString uri = m_server->uri(QStringLiteral("log"));
    QVERIFY_OK(store::postgres::ServerDatabase::create(uri));

    // Two PCs log at the same time: the second waits for the first one's transaction, and
    // both entries join the one chain.
    auto first = store::postgres::ServerDatabase::open(uri, false);
    QVERIFY_OK(first);
    // The entry stays uncommitted while the other thread tries to add its own.
    QVERIFY_OK(first->begin());
    QVERIFY_OK(store::appendChange(*first, change("Übernahme", 2, 500)));
    // Written by the thread and read only after join, so it needs no lock.
    Status second;
    std::thread other([&] {
        auto db = store::postgres::ServerDatabase::open(uri, false);
        second = db ? store::appendChange(*db, change("Import", 1)) : Status(Error{db.error()});
    });
    // Gives the thread time to reach the point where it waits. If it is slower, the test still
    // passes but the two never meet.
    QTest::qWait(300);
    // Has to come before join: the thread waits for this transaction, and joining first would
    // block both for good.
    QVERIFY_OK(first->commit());
    other.join();
    QVERIFY_OK(second);

    auto entries = store::readChangeLog(*first);
    QVERIFY_OK(entries);
    QCOMPARE(entries->size(), size_t(2));
    QCOMPARE(entries->at(0).what, QStringLiteral("Übernahme"));
    QCOMPARE(entries->at(0).amount, 500);
    QCOMPARE(entries->at(1).what, QStringLiteral("Import"));
    QVERIFY(store::verifyChangeLog(*entries).intact);

    // The first entry has two calls and thus 120 seconds. Setting 1 past the program breaks the
    // chain at entry 1, just as in the SQLite files.
    auto changed =
        m_server->psql(QStringLiteral("log"),
                       QStringLiteral("UPDATE \"Protokoll\" SET \"Dauer\" = 1 WHERE \"Nr\" = 1"));
    QVERIFY_OK(changed);
    // Read again from the server, as the entries fetched above still hold the old duration.
    entries = store::readChangeLog(*first);
    QVERIFY_OK(entries);
    QCOMPARE(store::verifyChangeLog(*entries).brokenAt, 1);
}

QTEST_GUILESS_MAIN(TestChangeLog)
#include "tst_changelog.moc"
