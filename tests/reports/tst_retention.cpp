/*
 * Checks that old calls are deleted by whole months while their sums live on. A test builds a call
 * database, stores a period in months or passes it in, lets planRetention() work out what is due
 * and hands that plan to applyRetention(). What is left is then read back from several sides: raw
 * SQL, the kept monthly totals, the laid-out overview, the statistics and the change log. The same
 * path runs against a file database and a PostgreSQL server, and a separate test covers journal
 * files. The tests share one temporary folder, so their files in it need different names.
 */
#include "download/core/Journal.h"
#include "download/core/Retention.h"
#include "reports/core/ReportDocument.h"
#include "reports/core/Selection.h"
#include "reports/core/Statistics.h"
#include "store/ChangeLog.h"
#include "store/Convert.h"
#include "store/DataControl.h"
#include "store/Database.h"
#include "store/Retention.h"
#include "store/Tariffs.h"
#include "store/postgres/ServerDatabase.h"
#include "tests/reports/Fixture.h"
#include "tests/support/PgServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvan;

namespace {

// Two calls of March 2020 on extensions 1 and 2, one of April 2020, and one of today.
std::vector<store::CallTexts> calls(const QDate& today)
{
    // Two-digit year like the fixed rows. The last call has to carry the real current date,
    // because the tests plan with QDate::currentDate() and expect this one to stay while the calls
    // of 2020 fall before the cutoff.
    const QString now = today.toString(QStringLiteral("dd.MM.yy"));
    // Amounts are kept in ten-thousandths: 0,12 becomes 1200, so the three calls of 2020 add up to
    // 1200 + 2400 + 3600 = 7200. They cover three pairs of month and extension, which gives three
    // rows of kept totals.
    return {{"02.03.20", "10:00", "00:01:00", "1", "0301", "1", "0,12"},
            {"31.03.20", "11:00", "00:02:00", "2", "0302", "2", "0,24"},
            {"01.04.20", "12:00", "00:03:00", "2", "0303", "3", "0,36"},
            {now, "09:00", "00:04:00", "1", "0304", "4", "0,48"}};
}

// Takes a file path or a server URI alike. A failure ends the program through qFatal(), because
// QVERIFY leaves its function with a plain return and so can't stand in one that has to return a
// value.
std::unique_ptr<store::DataControl> open(const QString& location)
{
    auto data = std::make_unique<store::DataControl>();
    data->DatabaseName = location;
    data->RecordSource = store::kCallTable;
    if (Status s = data->Refresh(); !s)
        qFatal("%s", qPrintable(s.error()));
    return data;
}

// The overview of a period as the report engine lays it out.
std::shared_ptr<const reports::ReportDocument> overview(const QString& db, const QDate& from,
                                                        const QDate& to)
{
    reports::ReportJob job;
    job.definitionPath = test::definitionFile(QStringLiteral("Übersicht.rpt"));
    job.databasePath = db;
    job.selectionFormula = reports::selectionFormula(reports::ReportKind::Overview,
                                                     store::convert::formatLongDate(from),
                                                     store::convert::formatLongDate(to), {});
    job.printDate = QDate(2027, 1, 3);
    auto document = reports::ReportDocument::build(job);
    if (!document)
        qFatal("%s", qPrintable(document.error()));
    return std::move(document).value();
}

// Groups without a key are passed over, as their key names no extension. The -1 tells a missing
// group from one that is there but counts nothing.
std::int64_t groupCount(const reports::ReportDocument& document, int nst)
{
    for (const reports::Group& g : document.groups())
        if (!g.keyNull && g.key == nst)
            return g.totals.count;
    return -1;
}

} // namespace

class TestRetention : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_server.reset(); }
    void cutoffKeepsWholeMonths_data();
    void cutoffKeepsWholeMonths();
    void deletedMonthKeepsItsTotalsInTheOverview();
    void onlyFinishedJournalsPastThePeriodGo();
    void serverDatabaseDeletesAlike();

private:
    QTemporaryDir m_dir;
    // Empty until serverDatabaseDeletesAlike() starts a server; cleanupTestCase() lets go of it.
    // Resetting an empty pointer does nothing, so a skipped server test needs no special case
    // there.
    std::unique_ptr<test::PgServer> m_server;
};

void TestRetention::initTestCase()
{
    test::resetUserFolders();
    QVERIFY(m_dir.isValid());
}

// The cutoff is the first day of the current month moved back by the period: 12 months from 31
// January 2027 give 1 January 2026, whatever the day of the month. 14 months from 15 March 2027
// lead to the same date. A period of 0 means no limit and yields a null date.
void TestRetention::cutoffKeepsWholeMonths_data()
{
    QTest::addColumn<int>("months");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("cutoff");
    QTest::newRow("without limit") << 0 << QDate(2027, 1, 3) << QDate();
    QTest::newRow("one month, first day") << 1 << QDate(2027, 1, 1) << QDate(2026, 12, 1);
    QTest::newRow("twelve, last day") << 12 << QDate(2027, 1, 31) << QDate(2026, 1, 1);
    QTest::newRow("across years") << 14 << QDate(2027, 3, 15) << QDate(2026, 1, 1);
}

void TestRetention::cutoffKeepsWholeMonths()
{
    QFETCH(int, months);
    QFETCH(QDate, today);
    QFETCH(QDate, cutoff);
    QCOMPARE(store::retentionCutoff(months, today), cutoff);
}

// Takes one database through setting the period, planning, deleting, reporting and deleting again.
// The steps build on each other: the sums and log entries checked at the end are the result of the
// whole sequence, so a step added in between may shift them.
void TestRetention::deletedMonthKeepsItsTotalsInTheOverview()
{
    const QDate today = QDate::currentDate();
    const QString db = test::makeCallDatabase(m_dir.filePath("keep.mdb"), calls(today));
    auto data = open(db);
    // Storing the period is logged too; it becomes the first of the three entries checked at the
    // end.
    QVERIFY_OK(store::writeRetentionMonths(*data, 12));
    auto months = store::readRetentionMonths(*data);
    QVERIFY_OK(months);
    QCOMPARE(*months, 12);

    // This overload reads the period from the database, where 12 has just been stored. The journal
    // folder is a mere path that is not created here, and planning has to succeed without it.
    auto plan = download::planRetention(*data, today, m_dir.filePath("no-journals"));
    QVERIFY_OK(plan);
    QCOMPARE(plan->calls.calls.count, 3);
    QCOMPARE(plan->calls.calls.amount, 7200);
    // A call of March stored after the plan was made is deleted and counted with it.
    test::execSql(db, "INSERT INTO \"Gesprächsdaten\" VALUES ('2020-03-15', '08:00', '00:00:30', "
                      "1, '0305', 1, 1000)");
    // Marks of amounts computed from the tariffs go with their calls (the kept one is dated
    // after the overviews below).
    QVERIFY_OK(data->database()->ensureTable(store::kComputedChargeTable));
    test::execSql(db, "INSERT INTO \"Tarifberechnet\" VALUES (1, 1, '2020-03-15', 1, 1), "
                      "(2, 2, '" +
                          today.addDays(1).toString(Qt::ISODate) + "', 1, 1)");
    auto done = download::applyRetention(*data, *plan);
    QVERIFY_OK(done);
    // Four, not the three of the plan: the deletion works on the calls it finds when it runs, so
    // the one of 15 March stored in between is included.
    QCOMPARE(done->calls.calls.count, 4);
    QCOMPARE(test::querySql(db, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"1"});
    QCOMPARE(test::querySql(db, "SELECT Datum FROM Tarifberechnet"),
             QStringList{today.addDays(1).toString(Qt::ISODate)});
    // One row for a month and extension, with calls, seconds, units and amount. Extension 1 in
    // March joins the call of 60 seconds and 1200 with the later one of 30 seconds and 1000, hence
    // 2|90|2|2200.
    QCOMPARE(test::querySql(db, "SELECT Monat, Nst, Verbindungen, Dauer, Einheiten, Betrag FROM "
                                "Monatssummen"),
             QStringList({"2020-03-01|1|2|90|2|2200", "2020-03-01|2|1|120|2|2400",
                          "2020-04-01|2|1|180|3|3600"}));

    // The overview of the deleted month shows its totals, noted as totals only.
    const auto march = overview(db, QDate(2020, 3, 1), QDate(2020, 3, 31));
    // The two March rows together: 2 + 1 calls, 2200 + 2400 = 4600 and 90 + 120 = 210 seconds. No
    // call of March is left in the call table, so these figures can come only from the kept
    // totals.
    QCOMPARE(march->grandTotals().count, 3);
    QCOMPARE(march->grandTotals().amount, 4600);
    QCOMPARE(march->grandTotals().seconds, 210);
    QCOMPARE(groupCount(*march, 1), 2);
    QCOMPARE(groupCount(*march, 2), 1);
    QVERIFY2(march->notes().size() == 1 &&
                 march->notes()[0].startsWith("Nur Summen: Die Verbindungen von 03.2020 sind"),
             qPrintable(QStringList(march->notes().begin(), march->notes().end()).join('\n')));
    // The statistics of the month count the same, in the totals and in the chart.
    auto statistics = reports::readStatistics(db, QDate(2020, 3, 1), QDate(2020, 3, 31), 0, {});
    QVERIFY_OK(statistics);
    QCOMPARE(statistics->totals.count, march->grandTotals().count);
    QCOMPARE(statistics->totals.amount, march->grandTotals().amount);
    // The first index is the month counted from the start of the period, the second the extension
    // less one.
    QCOMPARE(statistics->amounts[0][0], 2200);
    QCOMPARE(statistics->amounts[0][1], 2400);
    QVERIFY(statistics->top.empty());
    // Kept totals have no numbers or hours: the sections by kind and hour leave them out.
    QCOMPARE(statistics->keptNotes.size(), size_t(2));
    QVERIFY(statistics->keptNotes[1].startsWith("Die Abschnitte nach Art, Stunde und Rufnummer"));
    for (const reports::Totals& t : statistics->byKind)
        QCOMPARE(t.count, 0);
    for (const reports::Totals& t : statistics->byHour)
        QCOMPARE(t.count, 0);
    // A year with today's call: kept calls and kept totals together.
    const auto all = overview(db, QDate(2020, 1, 1), today);
    // Three kept calls of March, one of April, and today's call, which is still in the table.
    QCOMPARE(all->grandTotals().count, 5);
    QVERIFY(all->notes()[0].contains("03.2020 bis 04.2020"));
    // Half a deleted month cannot be split from its totals: left out, and said so.
    const auto half = overview(db, QDate(2020, 3, 16), QDate(2020, 3, 31));
    // The call of 31 March fell into this half, yet the count is 0: a kept row knows its month but
    // no days.
    QCOMPARE(half->grandTotals().count, 0);
    QVERIFY(half->notes()[0].contains("03.2020 sind nach der Aufbewahrungsfrist gelöscht und "
                                      "fehlen"));

    // A second deletion adds to a month's kept totals; both are in the log, which holds.
    test::execSql(db, "INSERT INTO \"Gesprächsdaten\" VALUES ('2020-04-30', '08:00', '00:00:10', "
                      "2, '0306', 1, 100)");
    // The first plan is used again, though it was made before this call existed. The deletion
    // finds the new call all the same and adds its 1 and 100 to April's 1 and 3600.
    auto again = download::applyRetention(*data, *plan);
    QVERIFY_OK(again);
    QCOMPARE(test::querySql(db, "SELECT Verbindungen, Betrag FROM Monatssummen WHERE Monat = "
                                "'2020-04-01'"),
             QStringList{"2|3700"});
    auto log = store::readChangeLog(*data);
    QVERIFY_OK(log);
    // In the order written: the stored period, the first deletion with 4 calls and 7200 + 1000 =
    // 8200, and the second with its single call.
    QCOMPARE(log->size(), size_t(3));
    QCOMPARE(log->at(0).what, QStringLiteral("Aufbewahrungsfrist"));
    QCOMPARE(log->at(0).detail, QStringLiteral("12 Monate"));
    QCOMPARE(log->at(1).what, QStringLiteral("Löschung nach Aufbewahrungsfrist"));
    QCOMPARE(log->at(1).calls, 4);
    QCOMPARE(log->at(1).amount, 8200);
    QCOMPARE(log->at(2).calls, 1);
    QVERIFY(store::verifyChangeLog(*log).intact);
}

// Two conditions must meet before a journal goes: it is finished, so named .done and not .open,
// and it is past the period. Four files try the combinations, one of them in the csv subfolder,
// which has to be searched as well.
void TestRetention::onlyFinishedJournalsPastThePeriodGo()
{
    const QString folder = m_dir.filePath("journal");
    QVERIFY(QDir().mkpath(folder + "/csv"));
    const QDateTime old(QDate(2020, 3, 2), QTime(12, 0));
    const auto journal = [&](const QString& name, bool aged) {
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(name));
        file.write("x");
        // The byte must reach the file before its time is set. Left in the buffer, it would be
        // written on closing and move the modification time back to now.
        file.flush();
        if (aged)
            file.setFileTime(old, QFileDevice::FileModificationTime);
        return file.fileName();
    };
    const QString oldDone = journal("20200302-120000-000000-0000aaaa.done", true);
    const QString oldOpen = journal("20200302-130000-000000-0000bbbb.open", true);
    const QString oldFormat = journal("csv/20200302-140000-000000-0000cccc.done", true);
    const QString newDone = journal("20270103-120000-000000-0000dddd.done", false);

    const QString db = test::makeCallDatabase(m_dir.filePath("journals.mdb"));
    auto data = open(db);
    // The period is passed in here and not stored first, so the log ends up with the entry of the
    // deletion alone.
    auto plan = download::planRetention(*data, 12, QDate::currentDate(), folder);
    QVERIFY_OK(plan);
    // Compared as a list, so the order counts too: the journal of the folder itself comes before
    // the one in csv.
    QCOMPARE(plan->journals, QStringList({oldDone, oldFormat}));
    auto done = download::applyRetention(*data, *plan);
    QVERIFY_OK(done);
    QVERIFY(!QFile::exists(oldDone) && !QFile::exists(oldFormat));
    QVERIFY(QFile::exists(oldOpen) && QFile::exists(newDone));
    auto log = store::readChangeLog(*data);
    QVERIFY_OK(log);
    QCOMPARE(log->size(), size_t(1));
    QVERIFY2(log->at(0).detail.startsWith("2 Journale vor dem") &&
                 log->at(0).detail.contains("20200302-120000-000000-0000aaaa.done"),
             qPrintable(log->at(0).detail));
}

void TestRetention::serverDatabaseDeletesAlike()
{
    m_server = test::PgServer::startOrSkip();
    // A skip inside the helper leaves only the helper, so this function has to return by itself
    // when there is no server.
    if (!m_server)
        return;
    QVERIFY_OK(m_server->createDatabase(QStringLiteral("keep")));
    const QString uri = m_server->uri(QStringLiteral("keep"));
    QVERIFY_OK(store::postgres::ServerDatabase::create(uri));
    {
        // The inner block ends this connection before the data control opens its own. The calls
        // must be committed by then, or the plan would not see them.
        auto server = store::postgres::ServerDatabase::open(uri, false);
        QVERIFY_OK(server);
        QVERIFY_OK(server->begin());
        for (const store::CallTexts& texts : calls(QDate::currentDate())) {
            auto call = store::parseCall(texts);
            QVERIFY_OK(call);
            QVERIFY_OK(server->insertCall(*call));
        }
        QVERIFY_OK(server->commit());
    }
    auto data = open(uri);
    QVERIFY_OK(store::writeRetentionMonths(*data, 12));
    auto plan = download::planRetention(*data, QDate::currentDate(), m_dir.filePath("none"));
    QVERIFY_OK(plan);
    QCOMPARE(plan->calls.calls.count, 3);
    auto done = download::applyRetention(*data, *plan);
    QVERIFY_OK(done);
    QCOMPARE(done->calls.calls.count, 3);
    // Counted through psql and not through the store's own reading code. The output ends with a
    // line break, which trimmed() removes.
    auto left = m_server->psql("keep", "SELECT count(*) FROM \"Gesprächsdaten\"");
    QVERIFY_OK(left);
    QCOMPARE(left->trimmed(), QStringLiteral("1"));
    auto kept = store::readMonthlyTotals(*data);
    QVERIFY_OK(kept);
    // March for extensions 1 and 2, April for extension 2. No late call is stored in this test, so
    // extension 1 keeps 1200 and March counts 2 calls.
    QCOMPARE(kept->size(), size_t(3));
    QCOMPARE(kept->at(0).month, QDate(2020, 3, 1));
    QCOMPARE(kept->at(0).totals.amount, 1200);
    auto log = store::readChangeLog(*data);
    QVERIFY_OK(log);
    QCOMPARE(log->size(), size_t(2));
    QVERIFY(store::verifyChangeLog(*log).intact);
    const auto march = overview(uri, QDate(2020, 3, 1), QDate(2020, 3, 31));
    QCOMPARE(march->grandTotals().count, 2);
}

// Runs with a QCoreApplication, so code reached from these tests can't rely on a QGuiApplication
// being there.
QTEST_GUILESS_MAIN(TestRetention)
#include "tst_retention.moc"
