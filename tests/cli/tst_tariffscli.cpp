// The tariffs on the command line: imported from and exported to CSV, and used when a file of
// an exchange that sends no amounts is read.

#include "tests/support/CliRun.h"
#include "tests/support/PgServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;

namespace {

using test::runCli;

// Replaces the whole file and checks that every byte went out. A failing check leaves only this
// helper: the test is marked as failed, but the calling function runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Gives an empty array for a file that cannot be opened, so an export that wrote nothing shows up
// as a difference from the expected bytes.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The tests share one temporary folder and one database path. init() makes the database anew
// before each test, so tariffs imported by one do not reach the next.
class TestTariffsCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_db;
    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

private Q_SLOTS:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Orvan 308 VUV")); }
    void init()
    {
        test::resetUserFolders();
        m_db = path("calls.mdb");
        QFile::remove(m_db);
        test::makeCallDatabase(m_db);
    }

    // Imported, exported in the full form, imported again from the export unchanged; a bad
    // file changes nothing and names its line.
    void importExportRoundTrip()
    {
        const QStringList db{QStringLiteral("--db"), m_db};
        // The short form with three columns, behind a UTF-8 byte order mark. The escape \xBF ends
        // before the V because V is no hexadecimal digit; a heading starting with A to F would be
        // drawn into it.
        writeFile(path("tarife.csv"), "\xEF\xBB\xBFVorwahl;Preis;Takt\r\n"
                                      ";0,05;60\r\n"
                                      "0301;0,00015;1\r\n");
        auto r = runCli(QStringList{"tariffs", "import", path("tarife.csv")} + db);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("Tariftabelle ersetzt: 2 Tarife.\n"));

        // What the short form becomes: Erster Takt takes the value of Takt (60 and 1), Grundpreis
        // is 0,00, and the price 0,00015 keeps all its decimals. The byte order mark is gone.
        const QByteArray full = "Vorwahl;Preis;Takt;Erster Takt;Grundpreis\r\n"
                                ";0,05;60;60;0,00\r\n"
                                "0301;0,00015;1;1;0,00\r\n";
        r = runCli(QStringList{"tariffs", "export", path("aus.csv")} + db);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(readFile(path("aus.csv")), full);
        r = runCli(QStringList{"tariffs", "export", path("aus.csv")} + db);
        QCOMPARE(r.code, 2); // an existing file only with --force
        r = runCli(QStringList{"tariffs", "export", "-"} + db);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.toUtf8(), full);
        r = runCli(QStringList{"tariffs", "import", path("aus.csv")} + db);
        QCOMPARE(r.code, 0);

        writeFile(path("kaputt.csv"), "Vorwahl;Preis;Takt\n0;0,12;60\n030;0,1;0\n");
        r = runCli(QStringList{"tariffs", "import", path("kaputt.csv")} + db);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(QStringLiteral("Zeile 3: Der Takt „0“")), qPrintable(r.err));
        r = runCli(QStringList{"tariffs", "export", "-"} + db);
        QCOMPARE(r.out.toUtf8(), full);

        r = runCli(QStringList{"tariffs", "import", path("fehlt.csv")} + db);
        QCOMPARE(r.code, 2);
        r = runCli(QStringList{"tariffs", "drucken", path("aus.csv")} + db);
        QCOMPARE(r.code, 2);
    }

    // On a server database the same: imported, exported, logged.
    void serverDatabaseRoundTrip()
    {
        // A null server has to end the test here, since a skip inside a called function leaves
        // only that function.
        auto server = test::PgServer::startOrSkip();
        if (!server)
            return;
        QVERIFY_OK(server->createDatabase(QStringLiteral("tarife")));
        const QString uri = server->uri(QStringLiteral("tarife"));
        auto r = runCli({"create", uri});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Already in the exported form, so the same bytes serve as input and as expected output.
        // The Grundpreis of 0,10 is not the 0,00 filled in for the short form and so shows that
        // the column is stored.
        const QByteArray csv = "Vorwahl;Preis;Takt;Erster Takt;Grundpreis\r\n"
                               ";0,05;60;60;0,00\r\n"
                               "0301;0,00015;1;1;0,10\r\n";
        writeFile(path("server.csv"), csv);
        r = runCli({"tariffs", "import", path("server.csv"), "--db", uri});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        r = runCli({"tariffs", "export", "-", "--db", uri});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out.toUtf8(), csv);
        // The row with the highest Nr is still that of the import although an export ran after it,
        // so exporting must add no entry.
        auto logged = server->psql(QStringLiteral("tarife"),
                                   QStringLiteral("SELECT \"Vorgang\" || ': ' || \"Angaben\" FROM "
                                                  "\"Protokoll\" ORDER BY \"Nr\" DESC LIMIT 1"));
        QVERIFY_OK(logged);
        QCOMPARE(logged->trimmed(), QStringLiteral("Tarife: ersetzt durch 2 Tarife"));
    }

    // A FRITZ!Box list has no amounts: the take-over charges by the tariffs and says how many
    // calls no tariff matched.
    void readFileIsCharged()
    {
        const QStringList db{QStringLiteral("--db"), m_db};
        writeFile(path("tarife.csv"), "Vorwahl;Preis;Takt;Erster Takt;Grundpreis\n"
                                      "030;0,12;60;60;0,1\n");
        auto r = runCli(QStringList{"tariffs", "import", path("tarife.csv")} + db);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        writeFile(path("liste.csv"), "Typ;Datum;Name;Rufnummer;Nebenstelle;Eigene Rufnummer;Dauer\n"
                                     "4;14.03.24 09:12;;0301234567;1;SIP: 4711;0:05\n"
                                     "4;14.03.24 09:30;;0891234;1;SIP: 4711;0:02\n");
        // Has to come after the import of the tariffs, as the calls are charged while they are
        // taken over.
        r = runCli(QStringList{"read", path("liste.csv"), "--format", "fritzbox-csv"} + db);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(test::undated(r.out).contains(
                     QStringLiteral("Beträge aus der Tariftabelle: 1 Verbindung\n"
                                    "1 Verbindung ohne Tarif (mit dem Betrag 0 gespeichert)\n")),
                 qPrintable(r.out));
        // 0:05 is five minutes: 5 units of 60 seconds at 0,12 plus the Grundpreis of 0,1 make
        // 0,70, stored as 7000 ten-thousandths. 0891234 does not begin with 030 and gets 0 for
        // both.
        QCOMPARE(test::querySql(m_db, QStringLiteral("SELECT Rufnummer, Einheiten, Betrag FROM "
                                                     "\"Gesprächsdaten\" ORDER BY Uhrzeit")),
                 (QStringList{QStringLiteral("0301234567|5|7000"), QStringLiteral("0891234|0|0")}));
    }
};

QTEST_GUILESS_MAIN(TestTariffsCli)
#include "tst_tariffscli.moc"
