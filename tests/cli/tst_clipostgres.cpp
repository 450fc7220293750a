#include "download/core/Journal.h"
#include "store/Schema.h"
#include "tests/support/JetWriter.h"
#include "tests/support/PbxLines.h"
#include "tests/support/PgServer.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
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

// An old database's call table with the calls of the given days of March 1998.
QString oldDatabase(const QString& path, const QList<int>& days)
{
    std::vector<std::vector<test::JetCell>> rows;
    for (int day : days)
        rows.push_back({double(QDate(1899, 12, 30).daysTo(QDate(1998, 3, day))),
                        QStringLiteral("10:00"), QStringLiteral("00:01:00"),
                        test::JetCell{std::int64_t(1 + day % 8)},
                        QStringLiteral("08912345%1").arg(day, 2, 10, QChar(u'0')),
                        test::JetCell{std::int64_t(2)}, test::JetCell{std::int64_t(2400)}});
    if (!test::writeJet3(path, {test::callTableSpec(rows)}))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// "Gespeichert: 3 Verbindungen" → 3
int storedCount(const QString& out)
{
    static const QRegularExpression stored(QStringLiteral("Gespeichert: (\\d+)"));
    const auto match = stored.match(out);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

// The command line on a call database on a PostgreSQL server of the test's own.
class TestCliPostgres : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_server.reset(); }
    void createMakesTheSchemaOnce();
    void openingNamesWhatIsMissing();
    void passwordInTheAddressIsRefused();
    void racingImportsStoreEachCallOnce();
    void readingRoleMayListButNotStore();
    void oldDatabaseImportedAgainStoresOnlyItsNewCalls();
    void copyMovesAFileOverOnce();
    void importRecordComesAlongWithACopy();
    void reportsReadTheServerAsTheFile();
    void phoneBookIsImportedIntoTheServer();

private:
    std::unique_ptr<test::PgServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_databases = 0;
    // A new database on the server with the schema made by the command line.
    QString freshDatabase(bool withSchema = true);
    QString m_name;
    // An archived journal with these bytes.
    QString journalWith(const QByteArray& bytes);
};

void TestCliPostgres::initTestCase()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = test::PgServer::startOrSkip();
}

QString TestCliPostgres::freshDatabase(bool withSchema)
{
    m_name = QStringLiteral("calls%1").arg(++m_databases);
    if (Status s = m_server->createDatabase(m_name); !s)
        qFatal("%s", qPrintable(s.error()));
    const QString uri = m_server->uri(m_name);
    if (withSchema) {
        const Run made = cli({"create", uri});
        if (made.code != 0)
            qFatal("%s", qPrintable(made.err));
    }
    return uri;
}

QString TestCliPostgres::journalWith(const QByteArray& bytes)
{
    auto journal = download::DownloadJournal::create(m_dir->filePath(QStringLiteral("journale")));
    if (!journal || !(*journal)->append(bytes) || !(*journal)->finish())
        qFatal("no journal");
    return (*journal)->path();
}

void TestCliPostgres::createMakesTheSchemaOnce()
{
    const QString uri = freshDatabase(false);
    const Run made = cli({"create", uri});
    QCOMPARE(made.code, 0);
    // Every table of the schema and the eight views, and nothing else.
    auto tables = m_server->psql(m_name, "SELECT string_agg(table_name, ',' ORDER BY table_name) "
                                         "FROM information_schema.tables WHERE table_schema = "
                                         "'public'");
    QVERIFY_OK(tables);
    QStringList expected;
    for (const store::schema::Table& t : store::schema::tables())
        expected << t.name;
    for (int n = 1; n <= 8; ++n)
        expected << store::schema::extensionViewName(n);
    std::sort(expected.begin(), expected.end());
    QStringList got = tables->trimmed().split(u',');
    std::sort(got.begin(), got.end());
    QCOMPARE(got, expected);
    // Values keep exact types: dates as date, amounts as 64-bit integers.
    auto types = m_server->psql(m_name, "SELECT data_type FROM information_schema.columns WHERE "
                                        "table_name = 'Gesprächsdaten' AND column_name IN "
                                        "('Datum', 'Betrag') ORDER BY column_name");
    QVERIFY_OK(types);
    QCOMPARE(types->trimmed(), QStringLiteral("bigint\ndate"));

    // Made once: a second create leaves the database as it is and says so.
    const Run again = cli({"create", uri});
    QCOMPARE(again.code, 3);
    QVERIFY2(again.err.contains("schon"), qPrintable(again.err));
    // A nightly job's create finds it and goes on.
    const Run nightly = cli({"create", uri, "--if-missing"});
    QCOMPARE(nightly.code, 0);
    QVERIFY2(nightly.out.contains("gibt es schon"), qPrintable(nightly.out));
}

void TestCliPostgres::openingNamesWhatIsMissing()
{
    const QString uri = freshDatabase();
    QVERIFY_OK(m_server->psql(m_name, "DROP TABLE \"Telefonbuch\"; DROP VIEW \"NSt8\""));
    const Run listed = cli({"list", "--db", uri});
    QCOMPARE(listed.code, 3);
    QVERIFY2(listed.err.contains("die Tabelle \"Telefonbuch\" und die Abfrage \"NSt8\""),
             qPrintable(listed.err));
    QVERIFY2(listed.err.contains("create"), qPrintable(listed.err));

    const Run unreachable = cli({"list", "--db", m_server->uri("gibtsnicht")});
    QCOMPARE(unreachable.code, 3);
    QVERIFY2(unreachable.err.contains("nicht erreichbar"), qPrintable(unreachable.err));
}

void TestCliPostgres::passwordInTheAddressIsRefused()
{
    const Run run = cli({"create", "postgresql://orvan:geheim@127.0.0.1:1/calls"});
    QCOMPARE(run.code, 3);
    QVERIFY2(run.err.contains(".pgpass"), qPrintable(run.err));
    QVERIFY(!run.err.contains("geheim"));
}

void TestCliPostgres::racingImportsStoreEachCallOnce()
{
    const QString uri = freshDatabase();
    constexpr int kCalls = 3000;
    const QString journal = journalWith(test::goodLines(kCalls));
    // Two collectors take the same journal over at the same time: the calls are stored once.
    QProcess* first = startCli({"journal", "import", journal, "--db", uri});
    QProcess* second = startCli({"journal", "import", journal, "--db", uri});
    const Run a = finish(first);
    const Run b = finish(second);
    QVERIFY2(a.code == 0, qPrintable(a.err));
    QVERIFY2(b.code == 0, qPrintable(b.err));
    QCOMPARE(storedCount(a.out) + storedCount(b.out), kCalls);
    QCOMPARE(m_server->psql(m_name, "SELECT count(*) FROM \"Gesprächsdaten\"").value().trimmed(),
             QString::number(kCalls));
    // Once more, after both: nothing new.
    const Run again = cli({"journal", "import", journal, "--db", uri});
    QCOMPARE(again.code, 0);
    QCOMPARE(storedCount(again.out), 0);

    // Stored exactly: the date as a date, the amount in ten-thousandths; listed as stored.
    QCOMPARE(m_server
                 ->psql(m_name, "SELECT \"Datum\", \"Betrag\", \"Nst\" FROM \"Gesprächsdaten\" "
                                "WHERE \"Rufnummer\" = '0890000042'")
                 .value()
                 .trimmed(),
             QStringLiteral("1997-12-24|424200|3"));
    const Run listed = cli({"list", "--db", uri, "--csv"});
    QCOMPARE(listed.code, 0);
    QVERIFY2(listed.out.contains("0890000042"), qPrintable(listed.out.left(400)));
    QCOMPARE(listed.out.count(u'\n'), kCalls + 1);
}

void TestCliPostgres::readingRoleMayListButNotStore()
{
    const QString uri = freshDatabase();
    QVERIFY_OK(m_server->psql(m_name, "CREATE ROLE ansicht LOGIN; GRANT SELECT ON ALL TABLES IN "
                                      "SCHEMA public TO ansicht"));
    const QString viewer = m_server->uri(m_name, "ansicht");
    const QString journal = journalWith(test::goodLines(3));
    const Run refused = cli({"journal", "import", journal, "--db", viewer});
    QCOMPARE(refused.code, 3);
    QVERIFY2(refused.err.contains("Die Rolle \"ansicht\" darf"), qPrintable(refused.err));
    QCOMPARE(m_server->psql(m_name, "SELECT count(*) FROM \"Gesprächsdaten\"").value().trimmed(),
             QStringLiteral("0"));
    QCOMPARE(cli({"journal", "import", journal, "--db", uri}).code, 0);
    const Run listed = cli({"list", "--db", viewer, "--csv"});
    QCOMPARE(listed.code, 0);
    QCOMPARE(listed.out.count(u'\n'), 4);
}

// An old database imported twice at the same time, and then a later copy of it: each call is
// stored once, the equal ones of one file as often as they occur.
void TestCliPostgres::oldDatabaseImportedAgainStoresOnlyItsNewCalls()
{
    const QString uri = freshDatabase();
    QList<int> days;
    for (int day = 1; day <= 28; ++day)
        days << day << day % 3;
    const QString old = oldDatabase(m_dir->filePath(QStringLiteral("Alt.mdb")), days);
    QProcess* first = startCli({"import", old, "--db", uri});
    QProcess* second = startCli({"import", old, "--db", uri});
    const Run a = finish(first);
    const Run b = finish(second);
    QVERIFY2(a.code == 0, qPrintable(a.err));
    QVERIFY2(b.code == 0, qPrintable(b.err));
    QCOMPARE(storedCount(a.out) + storedCount(b.out), int(days.size()));

    const QString later =
        oldDatabase(m_dir->filePath(QStringLiteral("Alt-Kopie.mdb")), days + QList<int>{30});
    const Run again = cli({"import", later, "--db", uri});
    QVERIFY2(again.code == 0, qPrintable(again.err));
    QCOMPARE(storedCount(again.out), 1);
    QVERIFY2(again.out.contains(
                 QStringLiteral("Schon in der Datenbank: %1 Verbindungen").arg(days.size())),
             qPrintable(again.out));
    QCOMPARE(m_server->psql(m_name, "SELECT count(*) FROM \"Gesprächsdaten\"").value().trimmed(),
             QString::number(days.size() + 1));
}

void TestCliPostgres::copyMovesAFileOverOnce()
{
    const QString uri = freshDatabase();
    const QString file = m_dir->filePath(QStringLiteral("umzug.mdb"));
    QCOMPARE(cli({"create", file}).code, 0);
    const QString journal = journalWith(test::goodLines(5));
    QCOMPARE(cli({"journal", "import", journal, "--db", file}).code, 0);
    test::execSql(file, store::schema::sqliteCreate(*store::schema::table("Nebenstellennamen")));
    test::execSql(file, store::schema::sqliteCreate(*store::schema::table("Telefonbuch")));
    test::execSql(file, "INSERT INTO Nebenstellennamen VALUES (3, 'Büro Müller'); INSERT INTO "
                        "Telefonbuch VALUES ('0890000004', 'Steuerbüro Süd')");
    const auto serverCount = [&] {
        return m_server->psql(m_name, "SELECT count(*) FROM \"Gesprächsdaten\"").value().trimmed();
    };

    // Two copies of one file at once: its calls are stored once, the other says nothing is new.
    QProcess* first = startCli({"copy", "--from", file, "--to", uri});
    QProcess* second = startCli({"copy", "--from", file, "--to", uri});
    const Run a = finish(first);
    const Run b = finish(second);
    QVERIFY2(a.code == 0 && b.code == 0, qPrintable(a.err + b.err));
    const QString both = a.out + b.out;
    QVERIFY2(both.contains("Kopiert: 5 Verbindungen") && both.contains("Nichts kopiert"),
             qPrintable(both));
    QCOMPARE(serverCount(), QStringLiteral("5"));
    // Every value as the file holds it, the names and the phone book with it.
    const Run fromFile = cli({"list", "--db", file, "--csv"});
    const Run fromServer = cli({"list", "--db", uri, "--csv"});
    QVERIFY2(fromServer.code == 0, qPrintable(fromServer.err));
    QCOMPARE(fromServer.out, fromFile.out);
    QCOMPARE(m_server->psql(m_name, "SELECT \"Name\" FROM \"Nebenstellennamen\" WHERE \"Nst\" = 3")
                 .value()
                 .trimmed(),
             QStringLiteral("Büro Müller"));
    QCOMPARE(m_server->psql(m_name, "SELECT \"Name\" FROM \"Telefonbuch\"").value().trimmed(),
             QStringLiteral("Steuerbüro Süd"));
    // The journal bookkeeping came along: the journal is not taken over a second time.
    const Run imported = cli({"journal", "import", journal, "--db", uri});
    QCOMPARE(imported.code, 0);
    QCOMPARE(storedCount(imported.out), 0);

    // The file grown since: only its new calls are copied.
    QCOMPARE(cli({"journal", "import", journalWith(test::goodLine(77)), "--db", file}).code, 0);
    const Run grown = cli({"copy", "--from", file, "--to", uri});
    QCOMPARE(grown.code, 0);
    QVERIFY2(grown.out.contains("Kopiert: 1 Verbindung (5 Verbindungen schon zuvor kopiert)"),
             qPrintable(grown.out));
    QCOMPARE(serverCount(), QStringLiteral("6"));

    // A name the server holds otherwise refuses the whole copy: no call of it is stored.
    QVERIFY_OK(m_server->psql(m_name, "UPDATE \"Nebenstellennamen\" SET \"Name\" = 'Empfang'"));
    QCOMPARE(cli({"journal", "import", journalWith(test::goodLine(78)), "--db", file}).code, 0);
    const Run refused = cli({"copy", "--from", file, "--to", uri});
    QCOMPARE(refused.code, 3);
    QVERIFY2(refused.err.contains("anderen Eintrag") && refused.err.contains("Nst 3"),
             qPrintable(refused.err));
    QCOMPARE(serverCount(), QStringLiteral("6"));

    // Only from a file into a server database.
    QCOMPARE(cli({"copy", "--from", uri, "--to", uri}).code, 3);
    QCOMPARE(cli({"copy", "--from", file, "--to", file}).code, 3);
    QCOMPARE(cli({"copy", "--from", file}).code, 2);
}

// What the imports into a file stored comes along with its copy and stands beside the server's
// own imports: an old database imported into both, before and after, stores each call once.
void TestCliPostgres::importRecordComesAlongWithACopy()
{
    const QString uri = freshDatabase();
    const QString file = m_dir->filePath(QStringLiteral("vorher.mdb"));
    const QString week = oldDatabase(m_dir->filePath(QStringLiteral("Woche.mdb")), {1, 2, 2});
    const QString server = oldDatabase(m_dir->filePath(QStringLiteral("Server.mdb")), {2, 5});
    QCOMPARE(storedCount(cli({"import", week, "--db", file}).out), 3);
    QCOMPARE(storedCount(cli({"import", server, "--db", uri}).out), 2);
    const Run copied = cli({"copy", "--from", file, "--to", uri});
    QVERIFY2(copied.code == 0, qPrintable(copied.err));

    const QString later = oldDatabase(m_dir->filePath(QStringLiteral("Woche2.mdb")), {1, 2, 2, 3});
    const Run again = cli({"import", later, "--db", uri});
    QVERIFY2(again.code == 0, qPrintable(again.err));
    // Day 2 is stored three times now: twice from the file, once by the server's own import.
    QCOMPARE(storedCount(again.out), 1);
    QCOMPARE(m_server->psql(m_name, "SELECT count(*) FROM \"Gesprächsdaten\"").value().trimmed(),
             QStringLiteral("6"));

    // The file imports more and is copied once more: its new record joins the server's.
    QCOMPARE(storedCount(cli({"import", later, "--db", file}).out), 1);
    const Run copiedAgain = cli({"copy", "--from", file, "--to", uri});
    QVERIFY2(copiedAgain.code == 0, qPrintable(copiedAgain.err));
    QCOMPARE(
        m_server->psql(m_name, "SELECT sum(\"Anzahl\") FROM \"Importzeilen\"").value().trimmed(),
        QStringLiteral("7"));
}

void TestCliPostgres::reportsReadTheServerAsTheFile()
{
    const QString uri = freshDatabase();
    const QString file = m_dir->filePath(QStringLiteral("berichte.mdb"));
    QCOMPARE(cli({"create", file}).code, 0);
    QCOMPARE(cli({"journal", "import", journalWith(test::goodLines(40)), "--db", file}).code, 0);
    QCOMPARE(cli({"copy", "--from", file, "--to", uri}).code, 0);
    // Each report of the server database: the same pages and totals as of the file.
    const QList<QStringList> reports{
        {"overview"}, {"extensions", "--ext", "1,3", "--page-per-extension"}, {"statistics"}};
    for (const QStringList& report : reports) {
        QStringList outputs;
        for (const QString& db : {file, uri}) {
            const QString pdf = m_dir->filePath(QStringLiteral("bericht.pdf"));
            const Run run = cli(QStringList{"report"} + report +
                                QStringList{"--from", "1.1.97", "--to", "31.12.97", "--db", db,
                                            "--pdf", pdf, "--force"});
            QVERIFY2(run.code == 0, qPrintable(report.front() + ": " + run.err));
            QVERIFY(QFileInfo(pdf).size() > 0);
            outputs << run.out;
        }
        QCOMPARE(outputs[1], outputs[0]);
        QVERIFY2(outputs[0].contains("40 Verbindungen") || report.front() != "overview",
                 qPrintable(outputs[0]));
    }
}

void TestCliPostgres::phoneBookIsImportedIntoTheServer()
{
    const QString uri = freshDatabase();
    const QString csv = m_dir->filePath(QStringLiteral("telefonbuch.csv"));
    const auto write = [&](const QByteArray& bytes) {
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    write("Rufnummer;Name\r\n0891234567;Steuerbüro \\ Süd\r\n0301111;Ämter\r\n");
    const Run imported = cli({"phonebook", "import", csv, "--db", uri});
    QVERIFY2(imported.code == 0, qPrintable(imported.err));
    QVERIFY2(imported.out.contains("2 neu"), qPrintable(imported.out));
    // Added to, then replaced, as in a file.
    write("Rufnummer;Name\r\n0401;Hamburg\r\n");
    QCOMPARE(cli({"phonebook", "import", csv, "--db", uri}).code, 0);
    const Run added = cli({"phonebook", "export", "-", "--db", uri});
    QCOMPARE(added.code, 0);
    QCOMPARE(added.out.count(u'\n'), 4);
    QVERIFY2(added.out.contains("Steuerbüro \\ Süd"), qPrintable(added.out));
    QCOMPARE(cli({"phonebook", "import", csv, "--db", uri, "--replace"}).code, 0);
    QCOMPARE(m_server->psql(m_name, "SELECT \"Rufnummer\" || '=' || \"Name\" FROM \"Telefonbuch\"")
                 .value()
                 .trimmed(),
             QStringLiteral("0401=Hamburg"));
}

QTEST_GUILESS_MAIN(TestCliPostgres)
#include "tst_clipostgres.moc"
