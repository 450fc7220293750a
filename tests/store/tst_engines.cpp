/*
 * Runs one set of checks against each engine row that test::Engines adds, so a difference between
 * the engines shows as a failing row. Each test asks m_engines for a location, opens it through
 * store::Database, writes through one connection and reads the result back, in several tests
 * through a second, read-only one. The engines have to be started before a location is asked for
 * and are stopped after the last test. An empty location ends a test before it opens anything.
 */
#include "store/CallStore.h"
#include "store/Database.h"
#include "tests/support/Engines.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace orvan;

// The store's engine interface behaves alike over a database file and a server database.
class TestEngines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_engines.stop(); }
    // Qt Test calls the slot ending in _data first and then runs the test of the same name once
    // for each row it added.
    void statementsBindByIndex_data() { test::Engines::addRows(); }
    void statementsBindByIndex();
    void transactionsKeepOrDropWrites_data() { test::Engines::addRows(); }
    void transactionsKeepOrDropWrites();
    void callsAreStoredReadAndHeard_data() { test::Engines::addRows(); }
    void callsAreStoredReadAndHeard();
    void journalRunsAreRecorded_data() { test::Engines::addRows(); }
    void journalRunsAreRecorded();
    void openRefusesWhatIsNoCallDatabase_data() { test::Engines::addRows(); }
    void openRefusesWhatIsNoCallDatabase();

private:
    test::Engines m_engines;
};

// Qt Test calls this once before the first test, so the engines are up before a test asks for a
// location.
void TestEngines::initTestCase()
{
    test::resetUserFolders();
    m_engines.start();
}

namespace {

// Failure ends the whole run with qFatal, because QVERIFY returns from a void function and cannot
// be used in a helper that returns a value.
std::unique_ptr<store::Database> opened(const QString& location, bool readOnly = false)
{
    auto db = store::Database::open(location, readOnly);
    if (!db)
        qFatal("%s", qPrintable(db.error()));
    return std::move(db).value();
}

// Turns each row into one string that QCOMPARE can show, its cells joined by "|". A null cell
// becomes the word NULL, which keeps it apart from an empty text: 2, "zwei" and null give
// "2|zwei|NULL".
QStringList texts(const store::ResultRows& rows)
{
    QStringList out;
    for (const store::ResultRow& row : rows) {
        QStringList cells;
        for (int c = 0; c < row.size(); ++c)
            cells << (row.isNull(c) ? QStringLiteral("NULL") : row.text(c));
        out << cells.join(u'|');
    }
    return out;
}

} // namespace

void TestEngines::statementsBindByIndex()
{
    const QString location = m_engines.fresh();
    if (location.isEmpty())
        return;
    auto db = opened(location);
    QVERIFY_OK(db->ensureTable(QStringLiteral("Importe")));
    // Parameters in another order than the columns, a text that holds quotes, a "$1" and
    // umlauts, a number beyond 32 bits; "$1" inside a quoted text stays text.
    const QString odd = QStringLiteral("Müller's \"$1\" \\ Ärger");
    // The n-th value in the list belongs to $n, wherever that stands: $1 puts 2^40 into Nr, $2 the
    // odd text into Datei, $3 the 7 into both Zeilen and Gespeichert, $4 the time into Zeitpunkt.
    auto added = db->run("INSERT INTO \"Importe\" (\"Zeilen\", \"Nr\", \"Datei\", \"Kennung\", "
                         "\"Gespeichert\", \"Zeitpunkt\") VALUES ($3, $1, $2, '$1', $3, $4)",
                         {std::int64_t(1) << 40, odd, 7, "2027-01-03T10:00:00"});
    QVERIFY_OK(added);
    QCOMPARE(*added, 1);
    // One parameter may serve several columns: $2 fills Datei, Kennung and Zeitpunkt with "zwei".
    QVERIFY_OK(db->run("INSERT INTO \"Importe\" (\"Nr\", \"Datei\", \"Kennung\", \"Zeilen\", "
                       "\"Gespeichert\", \"Zeitpunkt\") VALUES ($1, $2, $2, 0, 0, $2)",
                       {2, "zwei"}));
    // Binding an empty Value to $2 in the column list makes a fifth column that is null in each
    // row. Both rows satisfy Nr >= 2, and the descending order puts 2^40 first.
    auto rows = db->query("SELECT \"Nr\", \"Datei\", \"Kennung\", \"Zeilen\", $2 FROM \"Importe\" "
                          "WHERE \"Nr\" >= $1 ORDER BY \"Nr\" DESC",
                          {2, store::Value()});
    QVERIFY_OK(rows);
    QCOMPARE(texts(*rows), QStringList({QStringLiteral("1099511627776|") + odd + u"|$1|7|NULL",
                                        QStringLiteral("2|zwei|zwei|0|NULL")}));
    // One row at a time gives the same rows.
    store::ResultRows each;
    QVERIFY_OK(db->queryEach("SELECT \"Nr\", \"Datei\", \"Kennung\", \"Zeilen\", $2 FROM "
                             "\"Importe\" WHERE \"Nr\" >= $1 ORDER BY \"Nr\" DESC",
                             {2, store::Value()}, [&](const store::ResultRow& row) {
                                 // The bytes of each cell are copied, so the kept row does not
                                 // depend on memory that the callback's row may point into. A null
                                 // cell stays null and does not turn into an empty text.
                                 store::ResultRow kept;
                                 for (const auto& cell : row.cells)
                                     kept.cells.push_back(
                                         cell ? std::optional<QByteArray>(
                                                    QByteArray(cell->constData(), cell->size()))
                                              : std::nullopt);
                                 each.push_back(std::move(kept));
                             }));
    QCOMPARE(texts(each), texts(*rows));
    // 2^40 has to come back whole, and a text that is no number gives no value instead of 0.
    QCOMPARE(rows->front().number(0), std::optional<std::int64_t>(std::int64_t(1) << 40));
    QCOMPARE(rows->front().number(1), std::optional<std::int64_t>());
    // The count of changed rows, and an error for a statement the engine refuses.
    auto changed = db->run("UPDATE \"Importe\" SET \"Gespeichert\" = $1", {5});
    QVERIFY_OK(changed);
    // The UPDATE has no WHERE, so it counts both rows.
    QCOMPARE(*changed, 2);
    // Both refusals have to arrive as error results: an insert that gives only Nr, and a query for
    // a column the table lacks.
    QVERIFY(!db->run("INSERT INTO \"Importe\" (\"Nr\") VALUES ($1)", {3}));
    QVERIFY(!db->query("SELECT \"Fehlt\" FROM \"Importe\""));
    // Two answers are checked apart: whether the question could be asked, and whether the table is
    // there. A missing table is a plain false, not an error.
    auto has = db->hasTable(QStringLiteral("Importe"));
    QVERIFY_OK(has);
    QVERIFY(*has);
    has = db->hasTable(QStringLiteral("Gibtsnicht"));
    QVERIFY_OK(has);
    QVERIFY(!*has);
}

void TestEngines::transactionsKeepOrDropWrites()
{
    const QString location = m_engines.fresh();
    if (location.isEmpty())
        return;
    auto db = opened(location);
    // The second connection sees only what the first has committed, which is why the counts below
    // go through it.
    auto other = opened(location, true);
    QVERIFY_OK(db->ensureTable(QStringLiteral("Telefonbuch")));
    const QStringList columns{QStringLiteral("Rufnummer"), QStringLiteral("Name")};
    // Gives -1 when the query fails, so a failed count cannot pass for the expected 0 or 2.
    const auto count = [&] {
        auto rows = other->query("SELECT count(*) FROM \"Telefonbuch\"");
        return rows ? rows->front().number(0).value_or(-1) : -1;
    };
    QVERIFY_OK(db->begin());
    QVERIFY(db->inTransaction());
    // The names hold a tab, a backslash and a line break, and the read further down checks that
    // insertRows keeps them unchanged.
    QVERIFY_OK(db->insertRows(QStringLiteral("Telefonbuch"), columns,
                              {{"0891", "Büro\tMünchen"}, {"030", "Berlin\\Mitte\n2"}}));
    QCOMPARE(count(), 0); // not before the commit
    db->rollback();
    QVERIFY(!db->inTransaction());
    QCOMPARE(count(), 0);
    // The same two rows go in again after the rollback. A count of 2 and not 4 then shows that the
    // first pair was really dropped.
    QVERIFY_OK(db->begin());
    QVERIFY_OK(db->insertRows(QStringLiteral("Telefonbuch"), columns,
                              {{"0891", "Büro\tMünchen"}, {"030", "Berlin\\Mitte\n2"}}));
    QVERIFY_OK(db->commit());
    QCOMPARE(count(), 2);
    // Ordered by number, "030" comes before "0891", the reverse of the order of insertion.
    auto rows = other->query("SELECT \"Name\" FROM \"Telefonbuch\" ORDER BY \"Rufnummer\"");
    QVERIFY_OK(rows);
    QCOMPARE(texts(*rows),
             QStringList({QStringLiteral("Berlin\\Mitte\n2"), QStringLiteral("Büro\tMünchen")}));
    // A connection for reading only writes nothing.
    QVERIFY(!other->run("DELETE FROM \"Telefonbuch\""));
    QCOMPARE(count(), 2);
}

void TestEngines::callsAreStoredReadAndHeard()
{
    const QString location = m_engines.fresh();
    if (location.isEmpty())
        return;
    auto db = opened(location);
    auto other = opened(location, true);
    // Taken before the first write, because heard() below looks for any change from this value.
    auto before = other->dataVersion();
    QVERIFY_OK(before);
    // The records sit at the edges: the last minute of a year, a date in 1930 with no units and no
    // amount, and a call without a date whose amount is the largest signed 64-bit number. Units of
    // 0 and missing units must stay distinct.
    const store::CallRecord calls[] = {
        {QDate(2026, 12, 31), "23:59", "00:01:05", 3, "08912345", 2, 2600},
        {QDate(1930, 1, 1), "00:00", "00:00:00", 8, "", std::nullopt, std::nullopt},
        {std::nullopt, "", "", std::nullopt, "0", 0, 9223372036854775807},
    };
    QVERIFY_OK(db->begin());
    for (const store::CallRecord& call : calls)
        QVERIFY_OK(db->insertCall(call));
    QVERIFY_OK(db->commit());
    auto own = db->dataVersion();
    QVERIFY_OK(own);
    // Heard by the other connection (on a server within moments), not by its own.
    const auto heard = [&] {
        // A failed dataVersion() counts as not heard yet, so the wait below asks again until it
        // succeeds or two seconds are over.
        auto now = other->dataVersion();
        return now && *now != *before;
    };
    QTRY_VERIFY_WITH_TIMEOUT(heard(), 2000);
    auto ownAgain = db->dataVersion();
    QVERIFY_OK(ownAgain);
    QCOMPARE(*ownAgain, *own);

    store::CallStore read;
    auto skipped = other->readCalls(read);
    QVERIFY_OK(skipped);
    QVERIFY(skipped->empty());
    // Has to hold before the loop, which would otherwise index past the end of calls. The loop
    // also expects the calls in the order of their insertion.
    QCOMPARE(read.size(), std::size(calls));
    for (size_t i = 0; i < read.size(); ++i) {
        const store::StoredCall got = read.call(read.row(i));
        const store::CallRecord& want = calls[i];
        QCOMPARE(got.datum, want.datum);
        QCOMPARE(QString::fromUtf8(got.uhrzeit.data(), qsizetype(got.uhrzeit.size())),
                 want.uhrzeit);
        QCOMPARE(got.nst, want.nst);
        QCOMPARE(QString::fromUtf8(got.rufnummer.data(), qsizetype(got.rufnummer.size())),
                 want.rufnummer);
        QCOMPARE(got.einheiten, want.einheiten);
        QCOMPARE(got.betrag, want.betrag);
    }
    auto count = other->callCount();
    QVERIFY_OK(count);
    QCOMPARE(*count, 3);
}

void TestEngines::journalRunsAreRecorded()
{
    const QString location = m_engines.fresh();
    if (location.isEmpty())
        return;
    auto db = opened(location);
    // A database without recorded runs gives an empty list, not an error.
    auto none = store::journalRuns(*db, QStringLiteral("J"));
    QVERIFY_OK(none);
    QVERIFY(none->empty());
    QVERIFY_OK(db->begin());
    QVERIFY_OK(store::recordJournalRun(*db, QStringLiteral("J"), 0, 640));
    QVERIFY_OK(store::recordJournalRun(*db, QStringLiteral("J"), 1280, 1280));
    // A run under another key, which must not show up when "J" is read.
    QVERIFY_OK(store::recordJournalRun(*db, QStringLiteral("K"), 64, 64));
    QVERIFY_OK(db->commit());
    // The temporary connection lives until the end of this statement, so the runs have to be
    // complete in the result by then.
    auto runs = store::journalRuns(*opened(location, true), QStringLiteral("J"));
    QVERIFY_OK(runs);
    QCOMPARE(runs->size(), size_t(2));
    // Sorted here so that the checks below do not depend on the order in which the runs are
    // returned.
    std::sort(
        runs->begin(), runs->end(),
        [](const store::JournalRun& a, const store::JournalRun& b) { return a.from < b.from; });
    QCOMPARE(runs->at(0).to, 640);
    QCOMPARE(runs->at(1).from, 1280);
}

void TestEngines::openRefusesWhatIsNoCallDatabase()
{
    const QString location = m_engines.freshEmpty();
    if (location.isEmpty())
        return;
    // Opening never creates: a missing file stays missing, an empty server database stays
    // empty, and the message says what is missing.
    auto db = store::Database::open(location, false);
    QVERIFY(!db);
    // The expected word differs by engine: the name of the call table on a server row, "calls" on
    // a file row.
    QVERIFY2(db.error().contains(test::Engines::isServerRow() ? u"Gesprächsdaten" : u"calls"),
             qPrintable(db.error()));
    // Only a file row has a path that can be looked up on disk.
    if (!test::Engines::isServerRow())
        QVERIFY(!QFileInfo::exists(location));
    QVERIFY_OK(store::Database::create(location));
    QVERIFY(!store::Database::create(location)); // never over an existing one
    // Opening after the refused second create shows that the database from the first one is still
    // usable.
    QVERIFY_OK(store::Database::open(location, true));
}

// Makes a main() with a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEngines)
#include "tst_engines.moc"
