#include "common/InstanceGuard.h"
#include "common/PortLock.h"
#include "common/Settings.h"
#include "tests/support/CliRun.h"
#include "tests/support/PbxLines.h"
#include "tests/support/StandIn.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvan;

namespace {

using Run = test::CliRun;
using test::runCli;

} // namespace

// Qt Test calls the private slots as tests and pairs a slot with its _data twin by name, so both
// must be renamed together. The exit codes expected below: 0 for a complete result, 1 for one with
// something missing or unwritable, 2 for a refused request, 3 for a database or output stream that
// fails, 4 for a missing device or a line taken by another download, 5 for a window that is
// downloading.
class TestCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void help();
    void create();
    void listCsv();
    void listTableAndFilters();
    void listWritesNoControlsOrFormulas();
    void listTotalThatOverflowsSaysSo();
    void listDefaultsToLastFile();
    void badArguments_data();
    void badArguments();
    void unreadableDatabase();
    void foreignRowIsExitOne();
    void downloadTakesEveryCallOver();
    void downloadKeepsWhatDoesNotConvert();
    void downloadFailures();
    void journalImportStoresOnce();
    void journalImportReportsWhatItDid();
    void strayByteCostsNoWholeCall();
    void downloadBesideOthers_data();
    void downloadBesideOthers();
    void downloadOntoAFullDisk();
    void reportPdf_data();
    void reportPdf();
    void reportRefusals();
    void manualPageAgreesWithHelp();
    void reportSaysWhatItLeftOut();
    void reportPagePerExtensionAndCurrency();
    void reportNeverOverwrites();
    void phonebookRoundTrip();
    void listCarriesNamesAndShortens();
    void reportStatisticsAddsUpLikeTheOverview();
    void listXlsxThroughALink();
    void unreadableShorteningShortensAll_data();
    void unreadableShorteningShortensAll();
    void countsOfOneAreSingular_data();
    void countsOfOneAreSingular();

private:
    // Returns the path of the new database. The file name is fixed, so a test that needs a second
    // database must create it under another name.
    QString db(const std::vector<store::CallTexts>& rows);
    // Owns the test's folder. Replacing the pointer in init() deletes the previous folder with its
    // contents, so no path may be kept from one test to the next.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test runs this before each test function and again before each data row. Settings and
// journals written by one row are therefore not there for the next.
void TestCli::init()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
    // A failed check in init() makes Qt Test pass over the test itself, so the tests can use m_dir
    // without checking it.
    QVERIFY(m_dir->isValid());
}

// An empty list of rows still gives a usable database, which tests rely on when they insert rows
// by SQL that the normal take-over would not accept.
QString TestCli::db(const std::vector<store::CallTexts>& rows)
{
    return test::makeCallDatabase(m_dir->filePath(QStringLiteral("calls.mdb")), rows);
}

void TestCli::help()
{
    const Run all = runCli({"--help"});
    QCOMPARE(all.code, 0);
    // Only the presence of the command names is checked; manualPageAgreesWithHelp() compares the
    // help in detail.
    for (const char* command : {"create", "list"})
        QVERIFY2(all.out.contains(QLatin1String(command)), qPrintable(all.out));
    const Run list = runCli({"list", "--help"});
    QCOMPARE(list.code, 0);
    QVERIFY(list.out.contains("--csv"));
}

void TestCli::create()
{
    const QString path = m_dir->filePath("neu.mdb");
    const Run made = runCli({"create", path});
    QCOMPARE(made.code, 0);
    // Counts the schema's entries, which in SQLite include indexes as well as tables. A change to
    // the schema of a new database has to change this number too.
    QCOMPARE(test::querySql(path, "SELECT count(*) FROM sqlite_master"), QStringList{"9"});
    // The same path again: an existing database must be refused, not emptied or reused.
    const Run again = runCli({"create", path});
    QCOMPARE(again.code, 3);
    QVERIFY(again.err.contains("gibt es schon"));
    // One line break means one line of message, so no usage text or second error follows it.
    QCOMPARE(again.err.count(u'\n'), 1);
}

void TestCli::listCsv()
{
    // The rows go in newest first, so the expected order proves sorting by date and then time:
    // 28.12.97 08:15, 28.12.97 17:45, 03.01.98. The numbers carry a semicolon and quotation marks
    // to exercise CSV quoting, and \",12\" has no digit before the comma.
    const QString path = db({{"03.01.98", "09:00", "00:01:00", "2", "0301;5", "3", "0,36"},
                             {"28.12.97", "17:45", "00:10:00", "1", "089 1234", "12", "1,44"},
                             {"28.12.97", "08:15", "00:00:30", "1", "\"110\"", "1", ",12"}});
    const Run run = runCli({"list", "--db", path, "--csv"});
    QCOMPARE(run.code, 0);
    // Standard error must stay empty on success, since scripts may treat output there as a
    // problem.
    QCOMPARE(run.err, QString());
    // Splitting at CR LF also checks the line ends: with bare line feeds the whole output would
    // come back as a single piece. A field is quoted only where needed, so 0301;5 gets quotes,
    // \"110\" has its own doubled, and 089 1234 stays bare.
    QCOMPARE(run.out.split("\r\n", Qt::SkipEmptyParts),
             QStringList({"Datum;Uhrzeit;Dauer;Nst;Rufnummer;Einheiten;Betrag",
                          "28.12.1997;08:15;00:00:30;1;\"\"\"110\"\"\";1;0,12",
                          "28.12.1997;17:45;00:10:00;1;089 1234;12;1,44",
                          "03.01.1998;09:00;00:01:00;2;\"0301;5\";3;0,36"}));
}

void TestCli::listTableAndFilters()
{
    // Each filter has a row of its own to drop: extension 1 falls to --ext, 02.11.97 falls to --to
    // although its extension 3 is wanted. The row of 01.11.97 lies on the end date and must stay.
    const QString path = db({{"01.10.97", "10:00", "00:01:00", "1", "111", "2", "0,24"},
                             {"15.10.97", "11:00", "00:02:00", "3", "333", "4", "0,48"},
                             {"01.11.97", "12:00", "00:03:00", "8", "888", "6", "0,72"},
                             {"02.11.97", "13:00", "00:04:00", "3", "334", "8", "0,96"}});
    // The two dates are written differently on purpose, 1.10.1997 and 01.11.97, as both forms are
    // accepted.
    const Run run =
        runCli({"list", "--db", path, "--from", "1.10.1997", "--to", "01.11.97", "--ext", "3,8"});
    QCOMPARE(run.code, 0);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    // Heading, two calls and the line of totals.
    QCOMPARE(lines.size(), 4);
    // Headed like the windowed program's list.
    QCOMPARE(lines[0].simplified(),
             QStringLiteral("Datum Uhrzeit Dauer Tln Rufnummer Einheiten Betrag"));
    QVERIFY(lines[1].startsWith("15.10.1997") && lines[1].contains("333"));
    QVERIFY(lines[2].startsWith("01.11.1997") && lines[2].contains("888"));
    // The totals cover the filtered rows only: 4 + 6 = 10 units and 0,48 + 0,72 = 1,20.
    QCOMPARE(lines[3], QStringLiteral("2 Verbindungen, 10 Einheiten, Betrag 1,20"));
}

// A terminal acts on control characters and a spreadsheet on formulas, so numbers from the
// database must reach neither as they are. Control characters are checked in the table and the CSV
// output, the guard against formulas in the CSV output.
void TestCli::listWritesNoControlsOrFormulas()
{
    // Rows written by other software: texts the take-over would refuse.
    const QString path = db({});
    // The amounts are stored in ten-thousandths, so 1200 is 0,12 and -35000 is -3,50. char(27) and
    // char(7) are the escape and bell characters; char(155) is U+009B, a control character beyond
    // ASCII that terminals may also obey.
    test::execSql(path, "INSERT INTO Gesprächsdaten VALUES "
                        "('1997-12-28', '08:15', '00:00:30', 1, char(27) || ']0;x' || char(7) || "
                        "'089', 1, 1200), "
                        "('1997-12-29', '08:15', '00:00:30', 2, '=HYPERLINK(\"x\")', 1, -35000), "
                        "('1997-12-30', '08:15', '00:00:30', 3, '@SUM(1)', 1, 1200), "
                        "('1997-12-31', '08:15', '00:00:30', 4, '+49 89' || char(155) || 'x', 1, "
                        "1200)");
    for (const QStringList& args :
         {QStringList{"list", "--db", path}, QStringList{"list", "--db", path, "--csv"}}) {
        // Started directly instead of through runCli() so that the raw bytes can be searched
        // before they are decoded to text.
        QProcess p;
        p.start(QStringLiteral(ORVAN_CLI_PATH), args);
        QVERIFY(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput();
        QVERIFY2(!out.isEmpty(), p.readAllStandardError().constData());
        // The percent encoding in the failure message keeps a control character that slipped
        // through from acting on the terminal of whoever reads the test log.
        for (const char control : {'\x1b', '\x07', '\0'})
            QVERIFY2(!out.contains(control), out.toPercentEncoding(" ;\r\n").constData());
        // U+009B takes two bytes in UTF-8, so it is looked for as the pair c2 9b; a search for the
        // byte 9b alone could hit part of an ordinary character.
        QVERIFY(!out.contains("\xc2\x9b"));
        if (args.contains("--csv")) {
            const QStringList lines = QString::fromUtf8(out).split("\r\n", Qt::SkipEmptyParts);
            // The heading and four calls in date order, so lines[2] is the call of 29.12.1997.
            QCOMPARE(lines.size(), 5);
            // A leading apostrophe makes a spreadsheet take the field as text. It is added before
            // the CSV quoting, which then doubles the inner quotation marks and wraps the whole
            // field.
            QVERIFY2(lines[2].contains(";\"'=HYPERLINK(\"\"x\"\")\";"), qPrintable(lines[2]));
            // The minus sign could also start a formula, but an amount gets no apostrophe, or sums
            // over the column would skip it.
            QVERIFY2(lines[2].endsWith(";-3,50"), qPrintable(lines[2])); // a number stays one
            QVERIFY2(lines[3].contains(";'@SUM(1);"), qPrintable(lines[3]));
            // Both measures meet in one field: the leading plus sign brings the apostrophe, and
            // the control character becomes a question mark.
            QVERIFY2(lines[4].contains(";'+49 89?x;"), qPrintable(lines[4]));
        }
    }
}

void TestCli::listTotalThatOverflowsSaysSo()
{
    // At ten-thousandths, 922337203685477 becomes 9223372036854770000, just below the 64-bit limit
    // of 9223372036854775807. Each row is valid by itself and only the sum of the two overflows.
    const QString path =
        db({{"01.10.97", "10:00", "00:01:00", "1", "111", "2", "922337203685477"},
            {"01.10.97", "10:01", "00:01:00", "1", "111", "2", "922337203685477"}});
    const Run run = runCli({"list", "--db", path});
    // The calls and the unit total are still printed, and exit code 1 tells a script that the
    // amount is not there. A wrapped, negative sum must not appear.
    QCOMPARE(run.code, 1);
    QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts).last(),
             QStringLiteral("2 Verbindungen, 4 Einheiten, Betrag Überlauf"));
    QVERIFY2(run.err.contains("Überlauf"), qPrintable(run.err));
}

// Without --db the list opens the file named under LastFile in the settings, here written by hand
// in the form the settings file has on disk.
void TestCli::listDefaultsToLastFile()
{
    const QString path = db({{"01.10.97", "10:00", "00:01:00", "1", "111", "2", "0,24"}});
    QVERIFY(QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME")));
    QFile conf(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Orvan 308 VUV.conf");
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("[Startup]\nLastFile=" + path.toUtf8() + "\n");
    // Closing flushes the file. Left open, the program could read it before its content is
    // written.
    conf.close();
    const Run run = runCli({"list", "--csv"});
    QCOMPARE(run.code, 0);
    QVERIFY(run.out.contains("01.10.1997;10:00"));
}

void TestCli::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    // A piece of text that standard error must contain, so that the message points at the argument
    // that was wrong and not just at a wrong call.
    QTest::addColumn<QString>("named");
    QTest::newRow("no command") << QStringList{} << "Befehl";
    QTest::newRow("unknown command") << QStringList{"lsit"} << "lsit";
    QTest::newRow("unknown option") << QStringList{"list", "--bogus"} << "--bogus";
    QTest::newRow("missing value") << QStringList{"list", "--db"} << "--db";
    // Day 32 is out of range and the year is missing; the message has to repeat the text as it was
    // typed.
    QTest::newRow("malformed date") << QStringList{"list", "--from", "32.1."} << "32.1.";
    QTest::newRow("letters as date") << QStringList{"list", "--to", "gestern"} << "gestern";
    // Extension 1 in the same list is fine, so a single bad entry refuses the whole list instead
    // of being dropped from it.
    QTest::newRow("extension 9") << QStringList{"list", "--ext", "1,9"} << "9";
    QTest::newRow("create without path") << QStringList{"create"} << "Argument";
    // A flag given a value must be refused; otherwise --csv=nein would switch CSV on.
    QTest::newRow("value on a flag") << QStringList{"list", "--csv=ja"} << "--csv";
}

void TestCli::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    const Run run = runCli(args);
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains(named), qPrintable(run.err));
    QCOMPARE(run.err.count(u'\n'), 1);
    // Nothing on standard output, so a script that redirects it never takes a message for data.
    QCOMPARE(run.out, QString());
}

void TestCli::unreadableDatabase()
{
    const Run missing = runCli({"list", "--db", m_dir->filePath("fehlt.mdb")});
    QCOMPARE(missing.code, 3);
    // SQLite creates a missing file when it is opened for writing in the usual way. A mistyped
    // path must not leave an empty database behind.
    QVERIFY(!QFile::exists(m_dir->filePath("fehlt.mdb")));
    // A file that exists but is no database ends with the same code as one that is missing.
    QFile text(m_dir->filePath("text.mdb"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("kein SQLite");
    text.close();
    QCOMPARE(runCli({"list", "--db", text.fileName()}).code, 3);
}

// One unreadable row must cost only itself: the good call is still listed, the message names the
// column, and the exit code is 1.
void TestCli::foreignRowIsExitOne()
{
    const QString path = db({{"01.10.97", "10:00", "00:01:00", "1", "111", "2", "0,24"}});
    // SQLite keeps text in a number column when it cannot be converted, so a row like this can be
    // in a real file. The other columns are left out of the insert as well.
    test::execSql(path, "INSERT INTO \"Gesprächsdaten\" (Einheiten) VALUES ('viele')");
    const Run run = runCli({"list", "--db", path, "--csv"});
    QCOMPARE(run.code, 1);
    QVERIFY(run.out.contains("01.10.1997"));
    QVERIFY(run.err.contains("Einheiten"));
}

// Follows calls from the line into the database and checks the journal afterwards. Pieces of a
// call at the end are reported but do not count as a failure, so the exit code stays 0.
void TestCli::downloadTakesEveryCallOver()
{
    const QString path = m_dir->filePath("nacht.mdb");
    QCOMPARE(runCli({"create", path}).code, 0);
    // The exchange breaks off in the middle of a fifth line.
    test::StandIn exchange(
        {"--delay-ms", "3200", "--count", "4", "--fragment", "24.12.26 1", "--linger-ms", "8000"});
    QVERIFY(!exchange.device().isEmpty());
    const Run run = runCli({"download", "--db", path, "--device", exchange.device()});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // The fragment \"24.12.26 1\" is 8 characters of date, a blank and one digit, which makes the
    // 10 in the message.
    QVERIFY2(run.err.contains("Am Ende kamen noch 10 Zeichen, die keine ganze Verbindung sind; "
                              "sie bleiben im Journal"),
             qPrintable(run.err));
    QVERIFY2(run.out.contains("Gelesen: 4 Verbindungen"), qPrintable(run.out));
    QVERIFY(run.out.contains("Gespeichert: 4 Verbindungen"));
    // Stored dates have the year first, and amounts are in ten-thousandths: call n has n units at
    // 0,12, hence 1200, 2400, 3600 and 4800.
    QCOMPARE(test::querySql(
                 path, "SELECT Datum, Nst, Rufnummer, Einheiten, Betrag FROM \"Gesprächsdaten\""),
             QStringList({"2026-12-01|1|03010000000|1|1200", "2026-12-01|2|03010000001|2|2400",
                          "2026-12-01|3|03010000002|3|3600", "2026-12-01|4|03010000003|4|4800"}));
    // The journal is kept as the archive of the download, finished.
    // Listed with its calls and where they went.
    const Run journals = runCli({"journal", "list"});
    QCOMPARE(journals.code, 0);
    QCOMPARE(journals.out.count("abgeschlossen"), 1);
    // No open journal may be left, because an open one stands for calls that still have to be
    // taken over.
    QCOMPARE(journals.out.count("offen"), 0);
    QVERIFY2(journals.out.contains("4 Verbindungen") &&
                 journals.out.contains("von der Befehlszeile eingelesen in " + path),
             qPrintable(journals.out));
}

// A call that arrives whole but cannot be stored must not be lost: the good one goes into the
// database, the other is named on standard error and stays in the journal.
void TestCli::downloadKeepsWhatDoesNotConvert()
{
    const QString path = m_dir->filePath("teils.mdb");
    QCOMPARE(runCli({"create", path}).code, 0);
    QFile lines(m_dir->filePath("lines.txt"));
    QVERIFY(lines.open(QIODevice::WriteOnly));
    lines.write(test::syntheticPbxLine(0));
    // Has the form of a proper line, but 31 February does not exist, so it is read as a call and
    // fails only when it is converted.
    lines.write(test::pbxLine("31.02.26", "10:00", "00:01:00", "2", "0891", "3", "0,36"));
    lines.close();
    test::StandIn exchange(
        {"--delay-ms", "3200", "--raw", lines.fileName(), "--linger-ms", "8000"});
    const Run run = runCli({"download", "--db", path, "--device", exchange.device()});
    QCOMPARE(run.code, 1);
    QVERIFY(run.out.contains("Gespeichert: 1 Verbindung"));
    QVERIFY2(run.err.contains("31.02.26"), qPrintable(run.err));
    QCOMPARE(test::querySql(path, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"1"});
    // The call that was not stored stays in an unfinished journal.
    QCOMPARE(runCli({"journal", "list"}).out.count("offen"), 1);
}

// Three ways for a download to fail before a call is read, told apart by exit code: no such device
// is 4, a bad --port value is 2, no database is 3.
void TestCli::downloadFailures()
{
    const QString path = m_dir->filePath("f.mdb");
    QCOMPARE(runCli({"create", path}).code, 0);
    const Run noDevice =
        runCli({"download", "--db", path, "--device", m_dir->filePath("ttyGibtsNicht")});
    QCOMPARE(noDevice.code, 4);
    QVERIFY2(noDevice.err.contains("ttyGibtsNicht"), qPrintable(noDevice.err));
    QCOMPARE(noDevice.err.count(u'\n'), 1);
    QCOMPARE(noDevice.out, QString()); // no "Gelesen: 0" before the port error
    // Nor does the failed download leave an empty journal behind.
    QVERIFY(QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Orvan 308 VUV/journal"))
                .isEmpty());
    QCOMPARE(runCli({"download", "--db", path, "--port", "3"}).code, 2);
    // No database to take the calls into: refused before the exchange hands anything out.
    test::StandIn exchange({"--count", "2", "--linger-ms", "3000"});
    const Run noDb =
        runCli({"download", "--db", m_dir->filePath("fehlt.mdb"), "--device", exchange.device()});
    QCOMPARE(noDb.code, 3);
    QVERIFY(!QFile::exists(m_dir->filePath("fehlt.mdb")));
}

// A journal may be imported any number of times and into several databases. Calls a database
// already holds are not stored in it again.
void TestCli::journalImportStoresOnce()
{
    const QString first = m_dir->filePath("eins.mdb");
    const QString second = m_dir->filePath("zwei.mdb");
    QCOMPARE(runCli({"create", first}).code, 0);
    QCOMPARE(runCli({"create", second}).code, 0);
    test::StandIn exchange({"--delay-ms", "3200", "--count", "3", "--linger-ms", "8000"});
    QCOMPARE(runCli({"download", "--db", first, "--device", exchange.device()}).code, 0);
    const QStringList listed = runCli({"journal", "list"}).out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(listed.size(), 1);
    // A line of the journal list has its fields two blanks apart with the path last, so the last
    // piece is the path. The temporary path itself must not contain two blanks in a row.
    const QString journal = listed[0].section("  ", -1).trimmed();
    QVERIFY2(QFile::exists(journal), qPrintable(journal));
    // An archived journal into another database, twice: its calls are stored once.
    const Run imported = runCli({"journal", "import", journal, "--db", second});
    QCOMPARE(imported.code, 0);
    QVERIFY(imported.out.contains("Gespeichert: 3 Verbindungen"));
    const Run again = runCli({"journal", "import", journal, "--db", second});
    QCOMPARE(again.code, 0);
    // Finding nothing new is a success, so the code stays 0 here and only the count tells the two
    // imports apart.
    QVERIFY(again.out.contains("Gespeichert: 0 Verbindungen"));
    QCOMPARE(test::querySql(second, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"3"});
    // The first database is untouched by imports that name the second one.
    QCOMPARE(test::querySql(first, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"3"});
    // The list names the database the journal went into last.
    const QString after = runCli({"journal", "list"}).out;
    QVERIFY2(after.contains("3 Verbindungen") && after.contains("übernommen in " + second),
             qPrintable(after));
    QCOMPARE(runCli({"journal", "import", m_dir->filePath("nichts.open")}).code, 2);
}

// An import meets three kinds of input at once: good calls, a readable call that is refused, and
// noise. They are reported separately, and good calls after the noise are still found.
void TestCli::journalImportReportsWhatItDid()
{
    // Four good calls, one from extension 9, noise on the line, two more good calls.
    const QByteArray refused =
        test::pbxLine("24.12.97", "09:30", "00:01:00", "9", "0301999", "2", "0,24");
    // Written by hand as an open journal, without a download before it.
    const QString journal = m_dir->filePath("20261218-120000-000000-0000abcd.open");
    {
        QFile file(journal);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(test::goodLines(4) + refused + QByteArray(40, '~') + test::goodLine(4) +
                   test::goodLine(5));
    }
    const QString path = db({});
    const Run first = runCli({"journal", "import", journal, "--db", path});
    QCOMPARE(first.code, 1);
    // 4 good calls, the refused one and 2 more make 7 read; 6 of them are stored.
    QVERIFY2(first.out.contains("Im Journal: 7 Verbindungen"), qPrintable(first.out));
    QVERIFY2(first.out.contains("Gespeichert: 6 Verbindungen"), qPrintable(first.out));
    QVERIFY2(first.err.contains("Nicht gespeichert: Verbindung vom 24.12.97 09:30 an 0301999"),
             qPrintable(first.err));
    // Positions count from 1 and a line has 64 characters. Five lines come before the noise, 5 *
    // 64 = 320, so it starts at character 321.
    QVERIFY2(first.err.contains("40 beschädigte Zeichen ab Zeichen 321"), qPrintable(first.err));
    QCOMPARE(test::querySql(path, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"6"});
    // The refused call keeps the journal open; imported again, nothing is stored twice.
    QVERIFY(QFile::exists(journal));
    // Known calls are counted apart from the refused one, so 0 stored does not read as a failure
    // of six good calls. The refused call and exit code 1 come up again on each import.
    const Run again = runCli({"journal", "import", journal, "--db", path});
    QCOMPARE(again.code, 1);
    QVERIFY2(again.out.contains("Gespeichert: 0 Verbindungen"), qPrintable(again.out));
    QVERIFY2(again.out.contains("Schon in der Datenbank: 6 Verbindungen"), qPrintable(again.out));
    QVERIFY(again.err.contains("Nicht gespeichert: Verbindung vom 24.12.97 09:30 an 0301999"));
    QCOMPARE(test::querySql(path, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"6"});
}

// One extra byte shifts all that follows against the 64-character grid. The reader has to find the
// start of the next line again, or it would lose the third call or all after it.
void TestCli::strayByteCostsNoWholeCall()
{
    // Six calls with one stray byte between the second and the third.
    QFile raw(m_dir->filePath("noise.bin"));
    QVERIFY(raw.open(QIODevice::WriteOnly));
    // Inserted after two whole lines, at offset 128, which is character 129 when counted from 1.
    raw.write(QByteArray(test::goodLines(6)).insert(2 * 64, '~'));
    raw.close();
    QStringList numbers;
    for (int n = 0; n < 6; ++n)
        numbers << QStringLiteral("089%1").arg(n, 7, 10, QChar(u'0'));
    // The word boundary keeps 11 or 21 from passing as 1, and the blank after 129 keeps 1290 from
    // passing. The ending of the adjective is left open.
    const QRegularExpression oneByte(
        QStringLiteral("\\b1 beschädigte\\w* Zeichen ab Zeichen 129 "));
    const auto stored = [](const QString& path) {
        // Sorted by rowid, which gives the order of storing, so the comparison also shows that the
        // calls kept their order.
        return test::querySql(path, "SELECT Rufnummer FROM \"Gesprächsdaten\" ORDER BY rowid");
    };

    const QString path = m_dir->filePath("nacht.mdb");
    QCOMPARE(runCli({"create", path}).code, 0);
    test::StandIn exchange({"--delay-ms", "3200", "--raw", raw.fileName(), "--linger-ms", "8000"});
    QVERIFY(!exchange.device().isEmpty());
    const Run run = runCli({"download", "--db", path, "--device", exchange.device()});
    // All six calls are stored, yet the code is 1: damage on the line is reported even when it
    // cost no call.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.out.contains("Gespeichert: 6 Verbindungen"), qPrintable(run.out));
    QVERIFY2(run.err.contains(oneByte), qPrintable(run.err));
    QCOMPARE(stored(path), numbers);

    // The journal of that download, imported into another database: the same six calls, the
    // same one byte, the same exit code; and nothing twice when imported again.
    const QStringList listed = runCli({"journal", "list"}).out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(listed.size(), 1);
    const QString journal = listed[0].section("  ", -1).trimmed();
    const QString other = m_dir->filePath("andere.mdb");
    QCOMPARE(runCli({"create", other}).code, 0);
    // The texts are what the first and second import must say. The damaged byte is reported by
    // both, since it is still in the journal.
    for (const char* saved : {"Gespeichert: 6 Verbindungen", "Gespeichert: 0 Verbindungen"}) {
        const Run imported = runCli({"journal", "import", journal, "--db", other});
        QCOMPARE(imported.code, 1);
        QVERIFY2(imported.out.contains(QLatin1String(saved)), qPrintable(imported.out));
        QVERIFY2(imported.err.contains(oneByte), qPrintable(imported.err));
        QCOMPARE(stored(other), numbers);
    }
}

void TestCli::downloadBesideOthers_data()
{
    QTest::addColumn<QString>("other");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    // Open and idle, the window leaves the line free: the run goes on to the (missing) device.
    QTest::newRow("window open") << "window" << 4 << "nicht vorhanden";
    QTest::newRow("window downloading") << "window download" << 5 << "lädt gerade selbst";
    QTest::newRow("another download") << "download" << 4 << "schon ein Download";
}

// The test process itself plays the other program: it holds the window's instance guard and, in
// two of the rows, the lock on the line, while the real program tries to download.
void TestCli::downloadBesideOthers()
{
    QFETCH(QString, other);
    QFETCH(int, code);
    QFETCH(QString, said);
    const QString path = m_dir->filePath("lock.mdb");
    QCOMPARE(runCli({"create", path}).code, 0);
    common::InstanceGuard windowed;
    // The call has to find no other window, or the rows would depend on what else is running on
    // the machine.
    QVERIFY(!windowed.anotherInstanceRuns());
    // Stays empty for the idle window. Otherwise the lock must live until the end of the test,
    // since it has to be held while the program runs.
    std::optional<common::PortLock> busy;
    if (other != u"window") {
        // The kind of holder decides the outcome: the same busy line gives code 4 when a
        // command-line download has it and code 5 when the window has it.
        busy.emplace(other == u"download" ? common::PortLock::Holder::CommandLine
                                          : common::PortLock::Holder::Window);
        QVERIFY(busy->acquire());
    }
    // As under cron: no runtime folder, which must not move the locks elsewhere.
    QProcessEnvironment cron = QProcessEnvironment::systemEnvironment();
    // The lock was taken with the test's own environment and is looked for without the variable.
    // If its place depended on the runtime folder, the program would find the line free.
    cron.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const Run run = runCli({"download", "--db", path, "--device", m_dir->filePath("tty")}, cron);
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QCOMPARE(run.out, QString()); // nothing read, nothing counted
    // Not even an empty journal may be left by a run that never got to read.
    QCOMPARE(runCli({"journal", "list"}).out, QString());
}

// The journal is a second copy, so when its disk fills up the calls must still reach the database.
// The run says how many are not in the journal and ends with code 1.
void TestCli::downloadOntoAFullDisk()
{
    // The journal's folder on a file system with room for 64 lines; the exchange sends 100.
    const QString folder =
        qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Orvan 308 VUV/journal");
    QVERIFY(QDir().mkpath(folder));
    QProcess mount;
    // A size of 4k is 4096 bytes, exactly 64 lines of 64 characters. With 100 calls sent, 100 - 64
    // = 36 find no room.
    mount.start(QStringLiteral("mount"),
                {"-t", "tmpfs", "-o", "size=4k,mode=0700", "tmpfs", folder});
    // Mounting needs rights an ordinary test run does not have, and the mount program may be
    // absent altogether. Either way the test is skipped and not failed.
    if (!mount.waitForFinished() || mount.exitStatus() != QProcess::NormalExit ||
        mount.exitCode() != 0)
        QSKIP("a small tmpfs cannot be mounted here (needs root)");
    // A failed check returns from the function at once, so unmounting is tied to the scope. A
    // folder still mounted could not be removed when the user folders are reset.
    const auto unmount =
        qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {folder}); });

    const QString path = m_dir->filePath("voll.mdb");
    QCOMPARE(runCli({"create", path}).code, 0);
    test::StandIn exchange({"--delay-ms", "3200", "--count", "100", "--linger-ms", "20000"});
    const Run run = runCli({"download", "--db", path, "--device", exchange.device()});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.out.contains("Gelesen: 100 Verbindungen"), qPrintable(run.out));
    QVERIFY2(run.out.contains("Gespeichert: 100 Verbindungen"), qPrintable(run.out));
    QVERIFY2(run.err.contains("36 der 100 gelesenen Verbindungen stehen nicht im Journal"),
             qPrintable(run.err));
    QCOMPARE(test::querySql(path, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"100"});
    // Every call read is stored: the journal holds the first 64 and is finished.
    const QStringList listed = runCli({"journal", "list"}).out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(listed.size(), 1);
    QVERIFY2(listed[0].startsWith("abgeschlossen"), qPrintable(listed[0]));
    // Imported again, its 64 calls are known already.
    const Run again =
        runCli({"journal", "import", listed[0].section("  ", -1).trimmed(), "--db", path});
    QVERIFY2(again.out.contains("Gespeichert: 0 Verbindungen"), qPrintable(again.out));
    QCOMPARE(test::querySql(path, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"100"});
}

// The expected lines are worked out from the five calls in reportPdf(), so a change to those rows
// has to be carried over here.
void TestCli::reportPdf_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected"); // lines of the PDF's text, blanks folded
    // Both limits are dates with a call, and both calls count. For extension 3 that gives 00:02:30
    // + 00:03:00 = 00:05:30, 4 + 6 = 10 units and 1,20; the two calls of 02.11.97 are left out.
    QTest::newRow("overview, inclusive bounds")
        << QStringList{"overview", "--from", "1.10.1997", "--to", "01.11.97"}
        << QStringList{"Nebenstelle 1 1 00:01:00 2 0,24", "Nebenstelle 3 2 00:05:30 10 1,20",
                       "Gesamt 3 00:06:30 12 1,44"};
    // With the end moved to 30.11.1997 the call of 02.11.97 comes in: 3 calls, 00:08:30, 4 + 6 + 6
    // = 16 units, 1,92. As only one extension is chosen, its sum equals the grand total.
    QTest::newRow("extension list of 3")
        << QStringList{"extensions", "--from", "1.10.1997", "--to", "30.11.1997", "--ext", "3"}
        << QStringList{"Summe Nebenstelle 3 00:08:30 3 Verbindungen 16 1,92",
                       "Gesamtsumme 00:08:30 3 Verbindungen 16 1,92"};
    // A reversed period is no error; it gives a valid report with zeros.
    QTest::newRow("start after end selects nothing")
        << QStringList{"overview", "--from", "2.11.1997", "--to", "1.10.1997"}
        << QStringList{"Gesamt 0 00:00:00 0 0,00"};
}

void TestCli::reportPdf()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    const QString path = db({{"01.10.97", "10:00", "00:01:00", "1", "0891", "2", "0,24"},
                             {"15.10.97", "11:00", "00:02:30", "3", "0892", "4", "0,48"},
                             {"01.11.97", "12:00", "00:03:00", "3", "0893", "6", "0,72"},
                             {"02.11.97", "12:00", "00:03:00", "3", "0894", "6", "0,72"},
                             {"02.11.97", "13:00", "00:03:00", "5", "0895", "6", "0,72"}});
    const QString pdf = m_dir->filePath("bericht.pdf");
    // As under cron: no runtime folder, and not a word about it.
    QProcessEnvironment cron = QProcessEnvironment::systemEnvironment();
    cron.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const Run run =
        runCli(QStringList{"report"} + args + QStringList{"--db", path, "--pdf", pdf}, cron);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // Any warning printed because of the missing runtime folder would show up here.
    QCOMPARE(run.err, QString());
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(text.waitForFinished(30000));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(text.readAllStandardOutput()).split('\n'))
        lines << line.simplified();
    for (const QString& line : expected)
        QVERIFY2(lines.contains(line), qPrintable(line + " not in:\n" + lines.join('\n')));
}

// Guards the manual page against falling behind the program: commands, options and exit codes are
// taken from the running program's help and then looked for in the page source.
void TestCli::manualPageAgreesWithHelp()
{
    QFile page(qEnvironmentVariable("ORVAN_TEST_SOURCE_DIR") +
               QStringLiteral("/resources/man/orvan-vuv-cli.1"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    // The page as its reader sees it: without font changes, with plain hyphens.
    QString man = QString::fromUtf8(page.readAll());
    // Removes the font switches \\fB, \\fI, \\fR and \\fP, turns \\- into a plain hyphen and drops
    // the zero-width \\&. Without this an option written as \\-\\-csv would not be found as --csv.
    man.remove(QRegularExpression(QStringLiteral(R"(\\f[BIRP])")));
    man.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    man.remove(QStringLiteral("\\&"));
    const Run help = runCli({"--help"});
    QCOMPARE(help.code, 0);
    // Cuts out the block between the heading and the next empty line. A change to the heading or
    // to the spacing in the help text breaks this step, which the check for an empty result
    // reports.
    const QString commands =
        help.out.section(QStringLiteral("Befehle:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    QVERIFY(!commands.isEmpty());
    // Every command has its entry, and every option that --help or the command's own help
    // names is described.
    const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
    QStringList missing;
    QString helps = help.out;
    for (const QString& line : commands.split(u'\n', Qt::SkipEmptyParts)) {
        // The first word of a line is taken as the command. Lines in the block must therefore
        // start with a command name, with descriptions on the same line.
        const QString name = line.trimmed().section(u' ', 0, 0);
        if (!man.contains(QStringLiteral("\n.B ") + name))
            missing << name;
        // The help of each command is added to the general help, so options that only one command
        // knows are looked for too.
        helps += runCli({name, "--help"}).out;
    }
    // The same option turns up in several help texts; the second condition lists it once. Gaps are
    // collected first, so one failure names them together.
    for (const QRegularExpressionMatch& m : option.globalMatch(helps))
        if (!man.contains(m.captured()) && !missing.contains(m.captured()))
            missing << m.captured();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));
    // So is every exit code.
    for (int code = 0; code <= 5; ++code) {
        QVERIFY2(help.out.contains(QStringLiteral("%1 ").arg(code)), qPrintable(help.out));
        QVERIFY2(man.contains(QStringLiteral("\n.B %1\n").arg(code)),
                 qPrintable(QString::number(code)));
    }
}

// Each call has one thing wrong with it: an unknown report, no end date, month 13, extension 0, a
// missing database, a target folder that does not exist. The first four are wrong requests and
// give 2, the others 3 and 1.
void TestCli::reportRefusals()
{
    const QString path = db({{"01.10.97", "10:00", "00:01:00", "1", "0891", "2", "0,24"}});
    const QString pdf = m_dir->filePath("x.pdf");
    QCOMPARE(
        runCli({"report", "monthly", "--db", path, "--from", "1.1", "--to", "2.1", "--pdf", pdf})
            .code,
        2);
    QCOMPARE(runCli({"report", "overview", "--db", path, "--from", "1.1", "--pdf", pdf}).code, 2);
    QCOMPARE(
        runCli({"report", "overview", "--db", path, "--from", "1.13", "--to", "2.1", "--pdf", pdf})
            .code,
        2);
    QCOMPARE(runCli({"report", "extensions", "--db", path, "--from", "1.1", "--to", "2.1", "--ext",
                     "0", "--pdf", pdf})
                 .code,
             2);
    QCOMPARE(runCli({"report", "overview", "--db", m_dir->filePath("fehlt.mdb"), "--from", "1.1",
                     "--to", "2.1", "--pdf", pdf})
                 .code,
             3);
    QCOMPARE(runCli({"report", "overview", "--db", path, "--from", "1.1", "--to", "2.1", "--pdf",
                     m_dir->filePath("nicht/da.pdf")})
                 .code,
             1);
    // Refusal has to come before the file is created, so none of the runs that named this path may
    // leave anything there.
    QVERIFY(!QFile::exists(pdf));
}

void TestCli::reportSaysWhatItLeftOut()
{
    const QString path = db({{"01.10.97", "10:00", "00:01:00", "1", "0891", "2", "0,24"},
                             {"02.10.97", "10:00", "00:01:00", "2", "0892", "2", "0,24"}});
    // Text in the units column makes the second call unreadable while its date and extension stay
    // intact.
    test::execSql(path, "UPDATE \"Gesprächsdaten\" SET Einheiten = 'zwei' WHERE Nst = 2");
    const QString pdf = m_dir->filePath("teil.pdf");
    const Run run = runCli({"report", "overview", "--db", path, "--from", "1.10.1997", "--to",
                            "31.10.1997", "--pdf", pdf});
    // The report is still written from what could be read, and code 1 marks it as incomplete. The
    // total of 0,24 comes from the first call alone; with both it would be 0,48.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.out.contains("Betrag 0,24"), qPrintable(run.out));
    QVERIFY2(run.err.contains("Hinweis: 1 Zeile der Tabelle konnte nicht gelesen werden"),
             qPrintable(run.err));
    QVERIFY2(run.err.contains("Zeile 2, Spalte Einheiten"), qPrintable(run.err));
    QVERIFY(QFile::exists(pdf));
}

void TestCli::reportPagePerExtensionAndCurrency()
{
    const QString path = db({{"01.10.97", "10:00", "00:01:00", "1", "0891", "2", "0,24"},
                             {"02.10.97", "10:00", "00:01:00", "2", "0892", "2", "0,24"},
                             {"03.10.97", "10:00", "00:01:00", "3", "0893", "2", "0,24"}});
    // Written by the test and read by the program it starts, as a choice made in the settings
    // would be.
    common::Settings::write(QStringLiteral("Währung"), QStringLiteral("CHF"));
    // Contains --force because the loop writes the same PDF twice.
    const QStringList period{"--db", path, "--from", "1.10.97", "--to", "31.10.97", "--force"};
    const QString pdf = m_dir->filePath("seiten.pdf");
    for (bool perExtension : {false, true}) {
        QStringList args = QStringList{"report", "extensions", "--pdf", pdf} + period;
        if (perExtension)
            args << "--page-per-extension";
        const Run run = runCli(args);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        // The comma after \"1 Seite\" matters: without it the wrong plural \"1 Seiten\" would pass
        // too.
        QVERIFY2(run.out.contains(perExtension ? "3 Seiten" : "1 Seite,"), qPrintable(run.out));
    }
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(text.waitForFinished(30000));
    const QString pages = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    // The file now holds the second pass, one page for each of three extensions. The column
    // heading with the chosen currency must be repeated on each page.
    QCOMPARE(int(pages.count("Einheiten Betrag (CHF)")), 3);
    // The overview has no pages by extension, so the option is refused there rather than ignored.
    QCOMPARE(
        runCli(QStringList{"report", "overview", "--pdf", pdf, "--page-per-extension"} + period)
            .code,
        2);
    common::Settings::write(QStringLiteral("Währung"), QString());
}

// A slip in the output path must not destroy data. Databases are refused as a target even with
// --force, other existing files only without it.
void TestCli::reportNeverOverwrites()
{
    const QString path = db({{"01.10.97", "10:00", "00:01:00", "1", "0891", "2", "0,24"}});
    // The bytes are kept before the first run, so the comparison further down notices any change
    // to the file and not just lost rows.
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QStringList period{"overview", "--from", "1.10.97", "--to", "31.10.97"};
    // The open database, another database and a journal are never replaced, not even by force.
    const QString other = test::makeCallDatabase(m_dir->filePath("other.mdb"));
    for (const QString& target : {path, other}) {
        const Run run = runCli(QStringList{"report"} + period +
                               QStringList{"--db", path, "--pdf", target, "--force"});
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains("Datenbank"), qPrintable(run.err));
    }
    // The same rule holds for the spreadsheet and the phone-book export, which write other
    // formats.
    for (const QStringList& args :
         {QStringList{"list", "--db", path, "--xlsx", other, "--force"},
          QStringList{"phonebook", "export", other, "--db", path, "--force"}}) {
        const Run run = runCli(args);
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains("Datenbank"), qPrintable(run.err));
    }
    QFile current(path);
    QVERIFY(current.open(QIODevice::ReadOnly));
    QCOMPARE(current.readAll(), before);
    QCOMPARE(test::querySql(path, "SELECT count(*) FROM Gesprächsdaten"), QStringList{"1"});

    // Another existing file only with --force.
    const QString pdf = m_dir->filePath("bericht.pdf");
    QFile old(pdf);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    Run run = runCli(QStringList{"report"} + period + QStringList{"--db", path, "--pdf", pdf});
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains("--force"), qPrintable(run.err));
    // The three bytes of \"old\" are still there, so the file was not emptied before the refusal.
    // A new QFileInfo is made for each look because an existing one keeps the size it has read.
    QCOMPARE(QFileInfo(pdf).size(), 3);
    run =
        runCli(QStringList{"report"} + period + QStringList{"--db", path, "--pdf", pdf, "--force"});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // A size well above three bytes shows that --force did replace the content.
    QVERIFY(QFileInfo(pdf).size() > 1000);
}

// Takes one phone book through import, export, a second import and a replacing import. The steps
// build on each other, so the counts at each one depend on those before.
void TestCli::phonebookRoundTrip()
{
    const QString path = db({});
    const QString in = m_dir->filePath("in.csv");
    {
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The name with a semicolon has to survive quoting in both directions. The file has plain
        // line feeds, while the export writes CR LF.
        f.write("Rufnummer;Name\n089;München\n0891234567;\"Huber; Söhne\"\n");
    }
    Run run = runCli({"phonebook", "import", in, "--db", path});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, QStringLiteral("Telefonbuch: 2 neu, 0 geändert, 2 Einträge insgesamt.\n"));

    // A bad line leaves the whole file out and the stored book as it was.
    const QString bad = m_dir->filePath("bad.csv");
    {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Rufnummer;Name\n0180;Service\n08x;Falsch\n");
    }
    run = runCli({"phonebook", "import", bad, "--db", path});
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains("Zeile 3"), qPrintable(run.err));

    const QString out = m_dir->filePath("out.csv");
    run = runCli({"phonebook", "export", out, "--db", path});
    QCOMPARE(run.code, 0);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("Rufnummer;Name\r\n089;München\r\n"
                                     "0891234567;\"Huber; Söhne\"\r\n"));
    // Never over a file without --force, never over the database.
    QCOMPARE(runCli({"phonebook", "export", out, "--db", path}).code, 2);
    QCOMPARE(runCli({"phonebook", "export", path, "--db", path, "--force"}).code, 2);

    // "-" is standard output: the file and nothing else, and no file named "-".
    QProcess toStdout;
    // Run inside the temporary folder so that a file wrongly created under the name \"-\" would be
    // found there by the check below.
    toStdout.setWorkingDirectory(m_dir->path());
    toStdout.start(QStringLiteral(ORVAN_CLI_PATH), {"phonebook", "export", "-", "--db", path});
    QVERIFY(toStdout.waitForFinished(60000));
    QCOMPARE(toStdout.exitCode(), 0);
    QCOMPARE(toStdout.readAllStandardOutput(),
             QByteArray("Rufnummer;Name\r\n089;München\r\n0891234567;\"Huber; Söhne\"\r\n"));
    QCOMPARE(toStdout.readAllStandardError(), QByteArray());
    QVERIFY(!QFile::exists(m_dir->filePath("-")));
    // An output that takes nothing is an error, not a silent success.
    QProcess full;
    full.setStandardOutputFile(QStringLiteral("/dev/full"));
    full.start(QStringLiteral(ORVAN_CLI_PATH), {"phonebook", "export", "-", "--db", path});
    QVERIFY(full.waitForFinished(60000));
    QCOMPARE(full.exitCode(), 3);
    QVERIFY2(full.readAllStandardError().contains("nicht vollständig"), "no error on stderr");

    // A second import adds what is new and renames what changed; the rest stays.
    const QString more = m_dir->filePath("more.csv");
    {
        QFile g(more);
        QVERIFY(g.open(QIODevice::WriteOnly));
        // One number gets a new name, one is unchanged and one is new: 1 added, 1 changed, 3 in
        // total. The unchanged entry is not counted as changed.
        g.write("Rufnummer;Name\n0891234567;Huber und Söhne\n089;München\n0180;Service\n");
    }
    run = runCli({"phonebook", "import", more, "--db", path});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, QStringLiteral("Telefonbuch: 1 neu, 1 geändert, 3 Einträge insgesamt.\n"));

    // --replace drops what the file does not hold.
    const QString one = m_dir->filePath("one.csv");
    {
        QFile g(one);
        QVERIFY(g.open(QIODevice::WriteOnly));
        // Holds one of the three numbers, under a new name. With --replace the entry is renamed
        // and the other two go.
        g.write("Rufnummer;Name\n089;Stadt München\n");
    }
    run = runCli({"phonebook", "import", one, "--db", path, "--replace"});
    QCOMPARE(run.code, 0);
    QCOMPARE(test::querySql(path, "SELECT Rufnummer, Name FROM \"Telefonbuch\""),
             QStringList{"089|Stadt München"});
}

// Covers names and shortened numbers together: the name is shown next to the number although the
// number's last digits are hidden.
void TestCli::listCarriesNamesAndShortens()
{
    const QString path = db({{"28.12.97", "17:45", "00:10:00", "1", "0891234567", "12", "1,44"},
                             {"29.12.97", "08:15", "00:00:30", "2", "110", "1", "0,12"}});
    // The names make two more columns appear after the seven that listCsv() expects. The entry 089
    // is only the beginning of the number called, yet it supplies the name.
    test::execSql(path, "CREATE TABLE \"Nebenstellennamen\" (Nst INTEGER PRIMARY KEY, Name TEXT);"
                        "INSERT INTO \"Nebenstellennamen\" VALUES (1, 'Buchhaltung');"
                        "CREATE TABLE \"Telefonbuch\" (Rufnummer TEXT PRIMARY KEY, Name TEXT);"
                        "INSERT INTO \"Telefonbuch\" VALUES ('089', 'München')");
    Run run = runCli({"list", "--db", path, "--csv", "--shorten", "3"});
    QCOMPARE(run.code, 0);
    // Three digits go from the end: 0891234567 becomes 0891234xxx, and the three-digit 110 is
    // hidden entirely. The second call has no name of either kind and ends with two empty fields.
    QCOMPARE(run.out.split("\r\n", Qt::SkipEmptyParts),
             QStringList({"Datum;Uhrzeit;Dauer;Nst;Rufnummer;Einheiten;Betrag;Nebenstelle;Name",
                          "28.12.1997;17:45;00:10:00;1;0891234xxx;12;1,44;Buchhaltung;München",
                          "29.12.1997;08:15;00:00:30;2;xxx;1;0,12;;"}));

    // Without --shorten the windowed program's setting counts, in every output.
    common::Settings::write(common::kShortenDigitsKey, "4");
    run = runCli({"list", "--db", path});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains("089123xxxx") && !run.out.contains("0891234567"),
             qPrintable(run.out));
    QVERIFY2(run.out.contains("Buchhaltung"), qPrintable(run.out));
    const QString xlsx = m_dir->filePath("calls.xlsx");
    QCOMPARE(runCli({"list", "--db", path, "--xlsx", xlsx}).code, 0);
    QProcess unzip;
    // An xlsx file is a zip archive with compressed parts, so a search of the raw file would miss
    // a number in clear. All parts are unpacked and joined, which covers the number wherever it
    // might be kept.
    unzip.start("python3", {"-c",
                            "import sys, zipfile\n"
                            "z = zipfile.ZipFile(sys.argv[1])\n"
                            "sys.stdout.buffer.write(b''.join(z.read(n) for n in z.namelist()))",
                            xlsx});
    QVERIFY(unzip.waitForFinished());
    const QByteArray strings = unzip.readAllStandardOutput();
    QVERIFY2(strings.contains("089123xxxx") && !strings.contains("0891234567") &&
                 strings.contains("München"),
             strings.constData());
    // The value 0 is a choice like any other and overrides the setting of 4; it must not be taken
    // for a missing option.
    QCOMPARE(runCli({"list", "--db", path, "--shorten", "0"}).out.count("0891234567"), 1);

    // One above the range is refused instead of being cut down to the largest allowed value.
    run = runCli({"list", "--db", path, "--shorten", "21"});
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains("--shorten"), qPrintable(run.err));
}

// Two reports on the same period must agree. The third call lies outside it, so both come to 12 +
// 1 = 13 units and 1,44 + 0,12 = 1,56.
void TestCli::reportStatisticsAddsUpLikeTheOverview()
{
    const QString path = db({{"28.12.97", "17:45", "00:10:00", "1", "0891234567", "12", "1,44"},
                             {"02.01.98", "08:15", "00:00:30", "2", "110", "1", "0,12"},
                             {"03.02.98", "08:15", "00:00:30", "", "110", "1", "0,12"}});
    const QString pdf = m_dir->filePath("statistik.pdf");
    const Run stats = runCli({"report", "statistics", "--db", path, "--from", "1.12.97", "--to",
                              "31.1.98", "--pdf", pdf, "--shorten", "2"});
    QCOMPARE(stats.code, 0);
    QCOMPARE(stats.out, QStringLiteral("Statistik \"%1\" geschrieben: 2 Verbindungen, 13 "
                                       "Einheiten, Betrag 1,56\n")
                            .arg(pdf));
    const Run overview = runCli({"report", "overview", "--db", path, "--from", "1.12.97", "--to",
                                 "31.1.98", "--pdf", m_dir->filePath("o.pdf")});
    QVERIFY2(overview.out.endsWith("2 Verbindungen, 13 Einheiten, Betrag 1,56\n"),
             qPrintable(overview.out));
    QCOMPARE(runCli({"report", "statistics", "--db", path, "--from", "1.12.97", "--to", "31.1.98",
                     "--pdf", pdf})
                 .code,
             2); // never over a file without --force
    // --ext names the one extension whose numbers are listed; more than one is refused.
    QCOMPARE(runCli({"report", "statistics", "--db", path, "--from", "1.12.97", "--to", "31.1.98",
                     "--ext", "1,3", "--pdf", m_dir->filePath("x.pdf")})
                 .code,
             2);
    // Also needed for the next run, which writes to the same path without --force and would be
    // refused if the file existed.
    QVERIFY(!QFile::exists(m_dir->filePath("x.pdf")));
    QCOMPARE(runCli({"report", "statistics", "--db", path, "--from", "1.12.97", "--to", "31.1.98",
                     "--ext", "1", "--shorten", "2", "--pdf", m_dir->filePath("x.pdf")})
                 .code,
             0);
    QProcess pdftotext;
    pdftotext.start("pdftotext", {m_dir->filePath("x.pdf"), "-"});
    QVERIFY(pdftotext.waitForFinished(30000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    // The unshortened number must not appear anywhere in the text, so the check also covers places
    // other than the table.
    QVERIFY2(text.contains("Kosten nach Rufnummer: Nebenstelle 1") && text.contains("08912345xx") &&
                 !text.contains("0891234567"),
             qPrintable(text));
}

// Covers an output path that is a symbolic link: one's own link is followed and the real target
// named, another user's link is refused. The second half needs root.
void TestCli::listXlsxThroughALink()
{
    const QString path = db({{"28.12.97", "17:45", "00:10:00", "1", "0891234567", "12", "1,44"}});
    const QString home = m_dir->filePath("home");
    QVERIFY(QDir().mkpath(home));
    const QString victim = home + "/Auswertung.xlsx";
    const QString shared = m_dir->filePath("shared"); // as /tmp: everybody writes, sticky
    QVERIFY(QDir().mkpath(shared));
    // Mode 01777 lets everybody create files while only the owner may remove them, the kind of
    // folder in which someone else's link can be waiting. The mode is set afterwards because
    // mkpath() is subject to the umask.
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString link = shared + "/liste.xlsx";
    // The target does not exist yet, so the first run goes through a link that points nowhere and
    // creates the file.
    QVERIFY(QFile::link(victim, link));
    const auto victimBytes = [&] {
        QFile f(victim);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    // Through one's own link: the message names the file that is written.
    Run run = runCli({"list", "--db", path, "--xlsx", link});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(link) && run.out.contains(victim), qPrintable(run.out));
    // The letters PK start a zip archive and therefore an xlsx file.
    QVERIFY(victimBytes().startsWith("PK"));
    // The target exists now, so the rule about existing files applies to what the link points at,
    // not to the link.
    run = runCli({"list", "--db", path, "--xlsx", link});
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains(victim) && run.err.contains("--force"), qPrintable(run.err));

    // The checks above have already run at this point, so an ordinary user still gets that part of
    // the test.
    if (::geteuid() != 0)
        QSKIP("Only root can give a link to another user.");
    // Another user's link is never followed, not even with --force.
    QCOMPARE(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
    const QByteArray before = victimBytes();
    run = runCli({"list", "--db", path, "--xlsx", link, "--force"});
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains(link) && run.err.contains("anderen Benutzer"), qPrintable(run.err));
    QCOMPARE(victimBytes(), before);
    // Nothing else may be left beside the target, such as a temporary file from the refused run.
    QCOMPARE(QDir(home).entryList(QDir::Files), QStringList{"Auswertung.xlsx"});
}

// One row for each output that shows numbers called, as each of them has to honour the setting.
void TestCli::unreadableShorteningShortensAll_data()
{
    QTest::addColumn<QStringList>("args"); // OUT stands for the output file
    QTest::addColumn<QString>("format");   // how the output is read: "text", "xlsx" or "pdf"
    const QStringList period{"--from", "1.12.97", "--to", "31.1.98"};
    QTest::newRow("list") << QStringList{"list"} << "text";
    QTest::newRow("list --csv") << QStringList{"list", "--csv"} << "text";
    // The file rows carry --force because the test runs the command several times onto the same
    // file.
    QTest::newRow("list --xlsx") << QStringList{"list", "--xlsx", "OUT", "--force"} << "xlsx";
    QTest::newRow("extension list")
        << QStringList{"report", "extensions", "--pdf", "OUT", "--force"} + period << "pdf";
    QTest::newRow("statistics") << QStringList{"report", "statistics", "--pdf", "OUT", "--force"} +
                                       period
                                << "pdf";
}

// A setting that cannot be read must not mean \"show everything\". The output hides whole numbers
// instead, the run still succeeds, and one line explains it.
void TestCli::unreadableShorteningShortensAll()
{
    QFETCH(QStringList, args);
    QFETCH(QString, format);
    const QString path = db({{"28.12.97", "17:45", "00:10:00", "1", "0891234567", "12", "1,44"}});
    const QString file = m_dir->filePath(format == u"pdf" ? "out.pdf" : "out.xlsx");
    args.replaceInStrings(QStringLiteral("OUT"), file);
    args << "--db" << path;
    // Brings the three kinds of output to plain text, so the same checks serve for all rows. For
    // the file formats it reads what the latest run left on disk.
    const auto written = [&](const Run& run) -> QString {
        if (format == u"text")
            return run.out;
        QProcess reader;
        if (format == u"pdf")
            reader.start("pdftotext", {"-layout", file, "-"});
        else
            reader.start("python3", {"-c",
                                     "import sys, zipfile\n"
                                     "z = zipfile.ZipFile(sys.argv[1])\n"
                                     "sys.stdout.buffer.write(b''.join(z.read(n) for n in "
                                     "z.namelist()))",
                                     file});
        reader.waitForFinished(30000);
        return QString::fromUtf8(reader.readAllStandardOutput());
    };
    // One value is no number at all, the other is a number below zero; both count as unreadable.
    for (const char* value : {"abc", "-3"}) {
        common::Settings::write(common::kShortenDigitsKey, value);
        const Run run = runCli(args);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        // Every digit is hidden, and one line says why.
        const QString shown = written(run);
        // The number has ten digits, so ten x in a row show that it is hidden in full, and 0891
        // would show that its beginning was left.
        QVERIFY2(shown.contains("xxxxxxxxxx") && !shown.contains("0891"), qPrintable(shown));
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        // Exactly one line, even where an output goes through many numbers, and it repeats the
        // value found so that the user can look for it.
        QCOMPARE(lines.filter("Zielnummern kuerzen").size(), 1);
        QVERIFY2(lines.filter("Zielnummern kuerzen").first().contains(QLatin1String(value)),
                 qPrintable(run.err));
    }
    // --shorten says how much for this command, whatever the setting holds.
    const Run chosen = runCli(args + QStringList{"--shorten", "0"});
    QVERIFY2(chosen.code == 0, qPrintable(chosen.err));
    QVERIFY2(!chosen.err.contains("Zielnummern"), qPrintable(chosen.err));
    QVERIFY2(written(chosen).contains("0891234567"), qPrintable(written(chosen)));
    common::Settings::write(common::kShortenDigitsKey, "0");
}

// German needs another word form for one, so each message with a count is checked with exactly
// one. The expected texts include what surrounds the count where it matters, such as the line end.
void TestCli::countsOfOneAreSingular_data()
{
    QTest::addColumn<QStringList>("args"); // OUT stands for the output file, IN for the input
    QTest::addColumn<QString>("where");    // "out", "err" or "pdf"
    QTest::addColumn<QString>("expected");
    const QStringList statistics{"report", "statistics", "--from", "1.10.97",
                                 "--to",   "31.10.97",   "--pdf",  "OUT"};
    QTest::newRow("statistics line") << statistics << "out"
                                     << "geschrieben: 1 Verbindung, 1 Einheit, Betrag 0,12\n";
    QTest::newRow("statistics page")
        << statistics << "pdf"
        << "Gesamt: 1 Verbindung, Dauer 00:01:00, 1 Einheit, Betrag 0,12 €";
    QTest::newRow("statistics, unreadable row") << statistics << "err"
                                                << "1 nicht lesbare Zeile fehlt in der Statistik.";
    QTest::newRow("statistics page, unreadable row")
        << statistics << "pdf"
        << "1 nicht lesbare Zeile der Tabelle fehlt in dieser Statistik.";
    QTest::newRow("phone-book export") << QStringList{"phonebook", "export", "OUT"} << "out"
                                       << "1 Eintrag des Telefonbuchs in";
    QTest::newRow("phone-book import") << QStringList{"phonebook", "import", "IN"} << "out"
                                       << "geändert, 1 Eintrag insgesamt.";
}

// The data yields a count of one throughout: one readable call with one unit, one unreadable row,
// one phone-book entry.
void TestCli::countsOfOneAreSingular()
{
    QFETCH(QStringList, args);
    QFETCH(QString, where);
    QFETCH(QString, expected);
    const QString path = db({{"01.10.97", "10:00", "00:01:00", "1", "0891", "1", "0,12"},
                             {"02.10.97", "10:00", "00:01:00", "2", "0892", "2", "0,24"}});
    // Makes the second call unreadable, so the statistics cover the first alone and report one
    // missing row.
    test::execSql(path, "UPDATE \"Gesprächsdaten\" SET Einheiten = 'zwei' WHERE Nst = 2;"
                        "CREATE TABLE \"Telefonbuch\" (Rufnummer TEXT PRIMARY KEY, Name TEXT);"
                        "INSERT INTO \"Telefonbuch\" VALUES ('089', 'München')");
    const QString in = m_dir->filePath("in.csv");
    QFile f(in);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Rufnummer;Name\n089;Stadt München\n");
    f.close();
    const QString out = m_dir->filePath("out");
    // The patterns match whole arguments only. The random folder name put in for OUT may itself
    // contain the letters IN, which a plain text replacement would then change.
    args.replaceInStrings(QRegularExpression("^OUT$"), out);
    args.replaceInStrings(QRegularExpression("^IN$"), in);
    const Run run = runCli(args + QStringList{"--db", path});
    QString text = where == u"out" ? run.out : run.err;
    if (where == u"pdf") {
        QProcess p;
        p.start("pdftotext", {out, "-"});
        QVERIFY(p.waitForFinished(30000));
        // Long sentences are wrapped on the page, so line breaks are folded to blanks before
        // searching. Standard output is left as it is because one expected text ends in a line
        // break.
        text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    }
    QVERIFY2(text.contains(expected), qPrintable(text));
}

// Runs without a graphical application object, so no display is needed. The moc include that
// follows is required because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
