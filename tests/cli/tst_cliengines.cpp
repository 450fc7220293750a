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

QProcess* startCli(const QStringList& args)
{
    auto* p = new QProcess;
    p->start(QStringLiteral(ORVAN_CLI_PATH), args);
    return p;
}

Run finish(QProcess* p)
{
    if (!p->waitForFinished(120000))
        qFatal("orvan-vuv-cli did not finish");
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
    void racingImportsStoreEachCallOnce_data() { test::Engines::addRows(); }
    void racingImportsStoreEachCallOnce();
    void extensionsAreSetAndListed_data() { test::Engines::addRows(); }
    void extensionsAreSetAndListed();
    void phoneBookGoesInAndOut_data() { test::Engines::addRows(); }
    void phoneBookGoesInAndOut();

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
    if (!journal || !(*journal)->append(bytes) || !(*journal)->finish())
        qFatal("no journal");
    return (*journal)->path();
}

void TestCliEngines::racingImportsStoreEachCallOnce()
{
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
    QVERIFY2(a.code == 0, qPrintable(a.err));
    QVERIFY2(b.code == 0, qPrintable(b.err));
    QCOMPARE(storedCount(a.out) + storedCount(b.out), kCalls);
    const Run again = cli({"journal", "import", journal, "--db", db});
    QCOMPARE(again.code, 0);
    QCOMPARE(storedCount(again.out), 0);
    const Run listed = cli({"list", "--db", db, "--csv"});
    QCOMPARE(listed.code, 0);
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
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("Rufnummer;Name\r\n089;München\r\n0891234;\"Müller; Büro\"\r\n");
    }
    const Run imported = cli({"phonebook", "import", file, "--db", db});
    QVERIFY2(imported.code == 0, qPrintable(imported.err));
    const Run exported = cli({"phonebook", "export", "-", "--db", db});
    QCOMPARE(exported.code, 0);
    QCOMPARE(exported.out, QStringLiteral("Rufnummer;Name\r\n089;München\r\n0891234;\"Müller; "
                                          "Büro\"\r\n"));
}

QTEST_GUILESS_MAIN(TestCliEngines)
#include "tst_cliengines.moc"
