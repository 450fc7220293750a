/*
 * Checks how calls without an amount get one from the tariff table, first through takeOver
 * directly and then through the Collector. The first test writes tariffs and a protected number,
 * takes over five calls and follows the result through the outcome, the stored rows, the marks for
 * computed amounts and the notes of a report. It runs on a file and on a server, with one set of
 * expected values for both. The second feeds call monitor lines to a collector and compares the
 * stored charge and the log. The tariffs have to be written before the calls are taken over, since
 * charging happens during the take-over.
 */
#include "download/core/Collector.h"
#include "download/core/TakeOver.h"
#include "formats/Definition.h"
#include "reports/core/ReportDocument.h"
#include "store/Privacy.h"
#include "store/Tariffs.h"
#include "store/postgres/ServerDatabase.h"
#include "tests/support/PgServer.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvan;

namespace {

download::JournalCall call(int line, const char* number, const char* duration,
                           const char* units = "", const char* amount = "")
{
    return {line,
            {QStringLiteral("14.03.24"), QStringLiteral("09:%1").arg(10 + line),
             QString::fromUtf8(duration), QStringLiteral("2"), QString::fromUtf8(number),
             QString::fromUtf8(units), QString::fromUtf8(amount)}};
}

// Takes the decimal comma. The result is dereferenced unchecked, so the text must be a valid
// price.
store::Price price(const char* text)
{
    return *store::parsePrice(QString::fromUtf8(text));
}

} // namespace

// The take-over charges calls the exchange sent without an amount by the database's tariffs,
// in an SQLite file and on a server alike.
class TestTariffCharge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        test::resetUserFolders();
        QVERIFY(m_dir.isValid());
        m_server = test::PgServer::startOrSkip();
    }
    void cleanupTestCase() { m_server.reset(); }

    void callsWithoutAmountAreCharged_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("file") << false;
        QTest::newRow("server") << true;
    }
    void callsWithoutAmountAreCharged()
    {
        QFETCH(bool, server);
        // Only the server row needs m_server; the file row runs without it.
        if (server && !m_server)
            QSKIP("no PostgreSQL server");
        QString path;
        // The counter gives each row a database of its own, as m_dir and the server are shared by
        // the whole class.
        const QString name = QStringLiteral("charge%1").arg(++m_databases);
        if (server) {
            QVERIFY_OK(m_server->createDatabase(name));
            path = m_server->uri(name);
            QVERIFY_OK(store::postgres::ServerDatabase::create(path));
        } else {
            path = test::makeCallDatabase(m_dir.filePath(name + QStringLiteral(".mdb")));
        }
        store::Maske maske(path);
        QVERIFY_OK(maske.load());
        store::TariffTable tariffs;
        QVERIFY_OK(tariffs.set({QStringLiteral("0"), price("0,12"), 60, 60, 0}));
        // Numbers beginning with 0301 match both entries, and the longer one applies. It counts
        // single seconds and adds 0,1 for the connection: 61 seconds give 61 × 0,00015 + 0,1 =
        // 0,10915, rounded to 0,1092.
        QVERIFY_OK(tariffs.set({QStringLiteral("0301"), price("0,00015"), 1, 1, price("0,1")}));
        QVERIFY_OK(store::writeTariffs(maske.Data, tariffs));
        // A protected number is charged by its full number and stored shortened.
        QVERIFY_OK(store::addProtectedNumber(maske.Data, QStringLiteral("0301234567")));
        auto stored = store::readTariffs(path);
        QVERIFY_OK(stored);
        QCOMPARE(*stored, tariffs);

        const std::vector<download::JournalCall> calls{
            call(0, "0301234567", "00:01:01"),          // 1/1 plus connection: 61 units, 0,1092 €
            call(1, "0891234", "00:02:30"),             // 60/60: 3 units, 0,36 €
            call(2, "112", "00:00:40"),                 // no tariff: 0
            call(3, "0891234", "00:01:00", "7", "2,5"), // the exchange's amount stays
            call(4, "0301234567", "10:00:00"),          // 36 000 units of a second: refused
        };
        const download::JournalKey key(QStringLiteral("tarife-test"));
        auto outcome = download::takeOver(maske, key, calls);
        QVERIFY_OK(outcome);
        QCOMPARE(outcome->stored, (std::vector<int>{0, 1, 2, 3}));
        QCOMPARE(outcome->rejected.size(), size_t(1));
        // Ten hours at one unit a second are 36 000 units, above 32767, the largest signed 16-bit
        // number. The call is rejected by itself and does not stop the other four.
        QCOMPARE(outcome->rejected.front().index, 4);
        QVERIFY2(outcome->rejected.front().reason.contains(QStringLiteral("mehr als 32767 "
                                                                          "Einheiten")),
                 qPrintable(outcome->rejected.front().reason));
        // Calls 0, 1 and 2 count as computed, including the one for which no tariff was found;
        // call 3 brought its own amount. The log lines separate the two kinds, so they speak of 3
        // − 1 = 2 amounts from the table and of one call without a tariff.
        QCOMPARE(outcome->computed, 3);
        QCOMPARE(outcome->withoutTariff, 1);
        QCOMPARE(download::tariffLines(*outcome),
                 (QStringList{QStringLiteral("Beträge aus der Tariftabelle: 2 Verbindungen"),
                              QStringLiteral("1 Verbindung ohne Tarif (mit dem Betrag 0 "
                                             "gespeichert)")}));

        const QString select = QStringLiteral(
            "SELECT \"Rufnummer\", \"Einheiten\", \"Betrag\" FROM \"Gesprächsdaten\" ORDER BY "
            "\"Uhrzeit\"");
        QStringList rows;
        if (server) {
            auto out = m_server->psql(name, select);
            QVERIFY_OK(out);
            // Without trimmed() the line end after the last row would add an empty entry to the
            // list.
            rows = out->trimmed().split(u'\n');
        } else {
            rows = test::querySql(path, select);
            // Apostrophes are removed so that both engines can be compared with the same expected
            // rows.
            for (QString& row : rows)
                row.remove(u'\'');
        }
        // Amounts are stored in ten-thousandths: 0,1092 appears as 1092, 0,36 as 3600 and 2,5 as
        // 25000. The first number is shortened, yet its amount shows that the tariff for 0301 was
        // found.
        QCOMPARE(rows, (QStringList{QStringLiteral("0301234xxx|61|1092"),
                                    QStringLiteral("0891234|3|3600"), QStringLiteral("112|0|0"),
                                    QStringLiteral("0891234|7|25000")}));

        // The computed ones are marked, by day and extension, for the reports.
        auto days = store::readComputedDays(path);
        QVERIFY_OK(days);
        QCOMPARE(days->size(), size_t(1));
        QCOMPARE(days->front().datum, QDate(2024, 3, 14));
        QCOMPARE(days->front().nst, 2);
        QCOMPARE(days->front().count, 3);

        // A report of that day says how many of its amounts were computed; one of another
        // extension, whose calls have none computed, says nothing.
        const auto notes = [&](int nst) {
            reports::ReportJob job;
            // The environment variable must name the source folder, or the report definition is
            // not found.
            job.definitionPath = qEnvironmentVariable("ORVAN_TEST_SOURCE_DIR") +
                                 QStringLiteral("/resources/reports/Verbindungen.rpt");
            job.databasePath = path;
            job.selectionFormula = QStringLiteral("{Gesprächsdaten.Datum} = Date (2024,03,14) "
                                                  "and {Gesprächsdaten.Nst} = %1")
                                       .arg(nst);
            job.printDate = QDate(2024, 3, 20);
            job.shortenDigits = 0;
            auto doc = reports::ReportDocument::build(job);
            return doc ? (*doc)->notes() : std::vector<QString>(1, doc.error());
        };
        const std::vector<QString> computedNote{
            QStringLiteral("3 Beträge sind aus der Tariftabelle berechnet; die Anlage hat keine "
                           "gesendet.")};
        QCOMPARE(notes(2), computedNote);
        QCOMPARE(notes(3), std::vector<QString>{});

        // Taken over again, nothing is stored or marked twice; the refused call once more is.
        auto again = download::takeOver(maske, key, calls);
        QVERIFY_OK(again);
        QCOMPARE(again->stored.size(), size_t(0));
        QCOMPARE(again->computed, 0);
        days = store::readComputedDays(path);
        QVERIFY_OK(days);
        // Marking the calls a second time would raise this count above 3.
        QCOMPARE(days->front().count, 3);
    }

    // The collector's calls are charged too, and its log says so.
    void collectedCallsAreCharged()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Orvan 308 VUV"));
        const QString path = test::makeCallDatabase(m_dir.filePath(QStringLiteral("sammeln.mdb")));
        {
            store::Maske maske(path);
            QVERIFY_OK(maske.load());
            store::TariffTable tariffs;
            QVERIFY_OK(tariffs.set({QStringLiteral("030"), price("0,12"), 60, 60, 0}));
            QVERIFY_OK(store::writeTariffs(maske.Data, tariffs));
        }
        auto def = formats::findDefinition(QStringLiteral("fritzbox-callmonitor"));
        QVERIFY_OK(def);
        download::Collector::Options o;
        o.def = *def;
        o.source = def->name;
        o.folderName = def->name;
        // Each call opens and loads a new Maske and hands its ownership to the caller; a failed
        // load is passed on as an error.
        o.openDatabase = [&]() -> Result<std::unique_ptr<store::Maske>> {
            auto maske = std::make_unique<store::Maske>(path);
            if (Status s = maske->load(); !s)
                return Error{s.error()};
            return maske;
        };
        // A fixed time, about an hour after the calls below, keeps the result independent of the
        // day the test runs.
        o.clock = [] { return QDateTime(QDate(2027, 1, 3), QTime(12, 0)); };
        QStringList log;
        o.info = [&](const QString& line) { log << line; };
        // Errors go into the same list as the information lines, so a failing check on the log
        // prints them too.
        o.error = [&](const QString& line) { log << line; };
        // The options are moved, but their functions still refer to path and log. Both are
        // declared before the collector and so outlive it.
        download::Collector collector(std::move(o));
        QVERIFY_OK(collector.start());
        // Three events of one connection make one call. It lasts the 85 seconds given in the last
        // line, which is also the time from 11:00:05 to 11:01:30.
        QVERIFY_OK(collector.append("03.01.27 11:00:00;CALL;1;1;4711;0301234;SIP0;\n"
                                    "03.01.27 11:00:05;CONNECT;1;11;0301234;\n"
                                    "03.01.27 11:01:30;DISCONNECT;1;85;\n"));
        QVERIFY_OK(collector.batch());
        // Read after batch(): 85 seconds at 60 a unit are 2 units, and 2 × 0,12 = 0,24 is stored
        // as 2400.
        QCOMPARE(test::querySql(path, QStringLiteral("SELECT Einheiten, Betrag FROM "
                                                     "\"Gesprächsdaten\"")),
                 QStringList{QStringLiteral("2|2400")});
        QVERIFY2(log.contains(QStringLiteral("Beträge aus der Tariftabelle: 1 Verbindung")),
                 qPrintable(log.join(u'\n')));
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<test::PgServer> m_server;
    int m_databases = 0;
};

QTEST_GUILESS_MAIN(TestTariffCharge)
#include "tst_tariffcharge.moc"
