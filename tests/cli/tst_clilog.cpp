#include "tests/support/CliRun.h"
#include "tests/support/PbxLines.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;
using test::runCli;

// The change log on the command line: what lands in it, and the check after another program
// changed it.
class TestCliLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void takeOversAndPhoneBookAreLoggedAndChecked();
    void retentionShowsSetsAndApplies();

private:
    QTemporaryDir m_dir;
};

void TestCliLog::initTestCase()
{
    test::resetUserFolders();
    QVERIFY(m_dir.isValid());
}

void TestCliLog::takeOversAndPhoneBookAreLoggedAndChecked()
{
    const QString path = test::makeCallDatabase(m_dir.filePath("calls.mdb"));
    const QString journal = m_dir.filePath("20270103-120000-000000-0000abcd.open");
    {
        QFile file(journal);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(test::goodLines(3));
    }
    QCOMPARE(runCli({"journal", "import", journal, "--db", path}).code, 0);
    const QString book = m_dir.filePath("buch.csv");
    {
        QFile file(book);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Rufnummer;Name\r\n0891234;Kunde\r\n");
    }
    QCOMPARE(runCli({"phonebook", "import", book, "--db", path}).code, 0);

    test::CliRun log = runCli({"log", "--db", path});
    QCOMPARE(log.code, 0);
    const QStringList lines = log.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].startsWith("1  ") &&
                 lines[0].contains("Übernahme aus dem Journal: "
                                   "20270103-120000-000000-0000abcd.open (3 Verbindungen, "),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith("2  ") &&
                 lines[1].contains("Telefonbuch: ersetzt durch 1 Eintrag"),
             qPrintable(lines[1]));
    QCOMPARE(lines[2], QStringLiteral("Protokoll geprüft: unverändert (2 Einträge)"));
    QVERIFY(lines[3].startsWith("Hashwert des letzten Eintrags: "));

    // The sums of the first entry lowered with SQLite's own shell: the check fails there.
    QProcess shell;
    shell.start("sqlite3", {path, "UPDATE Protokoll SET Betrag = 0 WHERE Nr = 1"});
    QVERIFY(shell.waitForFinished(30000));
    QCOMPARE(shell.exitCode(), 0);
    log = runCli({"log", "--verify", "--db", path});
    QCOMPARE(log.code, 1);
    QVERIFY2(log.out.startsWith("Protokoll geprüft: verändert ab Eintrag 1."), qPrintable(log.out));
    QVERIFY2(!log.out.contains("Telefonbuch"), qPrintable(log.out));
}

void TestCliLog::retentionShowsSetsAndApplies()
{
    const QString today = QDate::currentDate().toString("dd.MM.yy");
    const QString path = test::makeCallDatabase(
        m_dir.filePath("keep.mdb"), {{"02.03.20", "10:00", "00:01:00", "1", "0301", "1", "0,12"},
                                     {today, "09:00", "00:04:00", "1", "0304", "4", "0,48"}});
    test::CliRun run = runCli({"retention", "--db", path});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, QStringLiteral("Verbindungen aufbewahren: ohne Grenze\n"));
    run = runCli({"retention", "--db", path, "--months", "12"});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains("Verbindungen aufbewahren: 12 Monate\nZu löschen (mit --apply): "
                              "Aufbewahrungsfrist 12 Monate: 1 Verbindung vor dem "),
             qPrintable(run.out));
    QCOMPARE(test::querySql(path, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"2"});
    run = runCli({"retention", "--db", path, "--apply"});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains("Gelöscht: Aufbewahrungsfrist 12 Monate: 1 Verbindung vor dem"),
             qPrintable(run.out));
    QCOMPARE(test::querySql(path, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"1"});
    QCOMPARE(runCli({"retention", "--db", path, "--months", "-1"}).code, 2);
    run = runCli({"log", "--db", path});
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.contains("Aufbewahrungsfrist: 12 Monate") &&
                 run.out.contains("Löschung nach Aufbewahrungsfrist: Verbindungen vor dem"),
             qPrintable(run.out));
}

QTEST_GUILESS_MAIN(TestCliLog)
#include "tst_clilog.moc"
