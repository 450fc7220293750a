/*
 * Drives the orvan-vuv-cli program as a separate process and judges it by exit code and printed
 * text, once for each engine row. Each test asks the shared engines object for a database, passes
 * it on with --db, and runs several commands in turn, so later commands see what earlier ones
 * stored. Input files are written to one temporary directory that the tests share. Starting a
 * process and collecting its result are separate steps, which lets one test run two imports at
 * once.
 */
#include "download/core/Journal.h"
#include "tests/support/Engines.h"
#include "tests/support/PbxLines.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvan;

namespace {

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// Returns as soon as the start is requested, so a caller can have several processes running. The
// object has no parent; pass it to finish() exactly once, which deletes it.
QProcess* startCli(const QStringList& args)
{
    auto* p = new QProcess;
    p->start(QStringLiteral(ORVAN_CLI_PATH), args);
    return p;
}

Run finish(QProcess* p)
{
    // The limit is in milliseconds, two minutes. The wait also fails when the program could not be
    // started, so both cases end the whole test run here.
    if (!p->waitForFinished(120000))
        qFatal("orvan-vuv-cli did not finish");
    // The output is decoded as UTF-8 because the tests compare umlauts, and it is copied out
    // before the process object is deleted.
    Run run{p->exitCode(), QString::fromUtf8(p->readAllStandardOutput()),
            QString::fromUtf8(p->readAllStandardError())};
    delete p;
    return run;
}

Run cli(const QStringList& args)
{
    return finish(startCli(args));
}

// "Gespeichert: 3 Verbindungen" → 3
int storedCount(const QString& out)
{
    // Without a match the result is -1, which keeps a missing message apart from a reported 0.
    static const QRegularExpression stored(QStringLiteral("Gespeichert: (\\d+)"));
    const auto match = stored.match(out);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

// The command line does the same on a database file and on a server database.
class TestCliEngines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_engines.stop(); }
    // Qt Test calls the _data slot first and then runs the test of the same name once per row it
    // added.
    void racingImportsStoreEachCallOnce_data() { test::Engines::addRows(); }
    void racingImportsStoreEachCallOnce();
    void extensionsAreSetAndListed_data() { test::Engines::addRows(); }
    void extensionsAreSetAndListed();
    void phoneBookGoesInAndOut_data() { test::Engines::addRows(); }
    void phoneBookGoesInAndOut();
    void fileReadAgainStoresOnlyItsNewRecords_data() { test::Engines::addRows(); }
    void fileReadAgainStoresOnlyItsNewRecords();

private:
    test::Engines m_engines;
    QTemporaryDir m_dir;
    QString journalWith(const QByteArray& bytes);
};

void TestCliEngines::initTestCase()
{
    test::resetUserFolders();
    m_engines.start();
}

QString TestCliEngines::journalWith(const QByteArray& bytes)
{
    auto journal = download::DownloadJournal::create(m_dir.filePath(QStringLiteral("journale")));
    // QVERIFY returns without a value and so cannot be used in a function that returns a string;
    // qFatal stops the run instead.
    if (!journal || !(*journal)->append(bytes) || !(*journal)->finish())
        qFatal("no journal");
    return (*journal)->path();
}

void TestCliEngines::racingImportsStoreEachCallOnce()
{
    // An empty name ends this row without any checks. The exact counts below need a database that
    // holds no calls yet.
    const QString db = m_engines.fresh();
    if (db.isEmpty())
        return;
    constexpr int kCalls = 2000;
    const QString journal = journalWith(test::goodLines(kCalls));
    // Two processes take the same journal over at the same time: the calls are stored once
    // (on a file the second waits for the first's write lock, on a server the journal's
    // constraint makes the later commit fail and run again).
    QProcess* first = startCli({"journal", "import", journal, "--db", db});
    QProcess* second = startCli({"journal", "import", journal, "--db", db});
    const Run a = finish(first);
    const Run b = finish(second);
    // Both processes are collected before the first check, because a failing check returns at once
    // and would leave the other one behind.
    QVERIFY2(a.code == 0, qPrintable(a.err));
    QVERIFY2(b.code == 0, qPrintable(b.err));
    // How the calls split between the two is left open, only the sum is fixed: 2000 and 0 passes.
    // If one printed no count, 2000 + (-1) = 1999 would fail.
    QCOMPARE(storedCount(a.out) + storedCount(b.out), kCalls);
    const Run again = cli({"journal", "import", journal, "--db", db});
    QCOMPARE(again.code, 0);
    QCOMPARE(storedCount(again.out), 0);
    const Run listed = cli({"list", "--db", db, "--csv"});
    QCOMPARE(listed.code, 0);
    // One line more than there are calls. The count says nothing about content, so one number is
    // looked up as well.
    QCOMPARE(listed.out.count(u'\n'), kCalls + 1);
    QVERIFY2(listed.out.contains("0890000042"), qPrintable(listed.out.left(400)));
}

void TestCliEngines::extensionsAreSetAndListed()
{
    const QString db = m_engines.fresh();
    if (db.isEmpty())
        return;
    QCOMPARE(
        cli({"extensions", "set", "3", "--name", "Büro", "--exchange-id", "SIP/203", "--db", db})
            .code,
        0);
    // One name of the exchange for two extensions is refused, and nothing changes.
    const Run twice = cli({"extensions", "set", "4", "--exchange-id", "sip/203", "--db", db});
    QVERIFY(twice.code != 0);
    const Run listed = cli({"extensions", "list", "--db", db});
    QCOMPARE(listed.code, 0);
    QVERIFY2(listed.out.contains(QRegularExpression(QStringLiteral("^3\\s+Büro\\s+SIP/203$"),
                                                    QRegularExpression::MultilineOption)),
             qPrintable(listed.out));
    // The row for 4 must hold the number alone, which shows that the refused command left no id
    // behind.
    QVERIFY2(listed.out.contains(
                 QRegularExpression(QStringLiteral("^4$"), QRegularExpression::MultilineOption)),
             qPrintable(listed.out));
    // Removed again by an empty value.
    QCOMPARE(cli({"extensions", "set", "3", "--exchange-id", "", "--db", db}).code, 0);
    QVERIFY(!cli({"extensions", "list", "--db", db}).out.contains(u"SIP/203"));
}

void TestCliEngines::phoneBookGoesInAndOut()
{
    const QString db = m_engines.fresh();
    if (db.isEmpty())
        return;
    const QString file = m_dir.filePath(QStringLiteral("buch.csv"));
    {
        // The inner scope closes the file, which flushes it to disk before the other process reads
        // it.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("Rufnummer;Name\r\n089;München\r\n0891234;\"Müller; Büro\"\r\n");
    }
    const Run imported = cli({"phonebook", "import", file, "--db", db});
    QVERIFY2(imported.code == 0, qPrintable(imported.err));
    const Run exported = cli({"phonebook", "export", "-", "--db", db});
    QCOMPARE(exported.code, 0);
    // The export must equal the imported text exactly, including order, CRLF line ends, umlauts
    // and the quotes around the name that contains a semicolon.
    QCOMPARE(exported.out, QStringLiteral("Rufnummer;Name\r\n089;München\r\n0891234;\"Müller; "
                                          "Büro\"\r\n"));
}

namespace {

// Line i of an Asterisk Master.csv, answered, from extension 1 + i % 8, with its own unique id.
QByteArray masterLine(int i)
{
    // For i = 5 this gives extension 6, number 03010000005, the time 2026-03-06 10:06:00, the
    // lengths 70 and 65, and the id 1710407520.5. The day stays within 1 to 9 because the pattern
    // already supplies its leading zero.
    return QStringLiteral(
               "\"\",\"%1\",\"0301%2\",\"from-internal\",\"\"\"Nebenstelle %1\"\" <%1>\","
               "\"SIP/%1-0000\",\"SIP/trunk-0000\",\"Dial\",\"SIP/trunk/0301%2,60\","
               "\"2026-03-0%3 10:0%3:00\",\"2026-03-0%3 10:0%3:00\",\"2026-03-0%3 "
               "10:0%3:00\",\"%4\",\"%5\",\"ANSWERED\",\"DOCUMENTATION\",\"1710407520.%6\","
               "\"\"\n")
        .arg(1 + i % 8)
        .arg(i, 7, 10, QChar(u'0'))
        .arg(1 + i % 9)
        .arg(65 + i)
        .arg(60 + i)
        .arg(i)
        .toUtf8();
}

} // namespace

void TestCliEngines::fileReadAgainStoresOnlyItsNewRecords()
{
    const QString db = m_engines.fresh();
    if (db.isEmpty())
        return;
    const QString file = m_dir.filePath(QStringLiteral("Master.csv"));
    QByteArray lines;
    for (int i = 0; i < 5; ++i)
        lines += masterLine(i);
    // Captures by reference, so a second call writes whatever has been added to the lines since.
    // WriteOnly truncates, so the file is rewritten whole, with the earlier records unchanged at
    // its start.
    const auto write = [&] {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(lines) == lines.size();
    };
    QVERIFY(write());
    const QStringList read{"read", file, "--format", "asterisk-csv", "--db", db};
    Run first = cli(read);
    QVERIFY2(first.code == 0, qPrintable(first.err));
    QCOMPARE(storedCount(first.out), 5);
    // The file grew: only its new records are stored.
    lines += masterLine(5) + masterLine(6);
    QVERIFY(write());
    Run second = cli(read);
    QVERIFY2(second.code == 0, qPrintable(second.err));
    // The second run reads all seven records but may count only the two added ones; 7 would mean
    // the first five were stored again.
    QCOMPARE(storedCount(second.out), 2);
    const Run listed = cli({"list", "--db", db, "--csv"});
    QCOMPARE(listed.out.count(u'\n'), 7 + 1);
}

// Provides a main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestCliEngines)
#include "tst_cliengines.moc"
