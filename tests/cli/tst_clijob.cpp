// The command line in a nightly job: its lines are dated, --quiet prints only a failure (so
// that cron mails nothing else), and the database is made on the first night only.

#include "tests/support/CliRun.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;
using test::runCli;

class TestCliJob : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

private Q_SLOTS:
    void init() { test::resetUserFolders(); }

    void theDatabaseIsMadeOnceAndFoundAfter()
    {
        const QString db = path("nacht.mdb");
        QFile::remove(db);
        auto first = runCli({"create", db, "--if-missing"});
        QCOMPARE(first.code, 0);
        QVERIFY2(test::undated(first.out).startsWith(
                     QStringLiteral("Datenbank \"%1\" angelegt.").arg(db)),
                 qPrintable(first.out));
        auto again = runCli({"create", db, "--if-missing", "--quiet"});
        QCOMPARE(again.code, 0);
        QCOMPARE(again.out, QString());
        QCOMPARE(again.err, QString());
        QCOMPARE(test::undated(runCli({"create", db, "--if-missing"}).out),
                 QStringLiteral("Datenbank \"%1\" gibt es schon.\n").arg(db));
        // Without the flag an existing file stays an error; a file that is no database is one
        // with it too.
        QCOMPARE(runCli({"create", db}).code, 3);
        QFile other(path("notiz.mdb"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("keine Datenbank");
        other.close();
        QCOMPARE(runCli({"create", other.fileName(), "--if-missing"}).code, 3);
    }

    // A job's lines, on both outputs, begin with date and time; a list's do not. Quiet, a
    // failure prints everything the command said, dated.
    void jobLinesAreDated()
    {
        static const QRegularExpression dated(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\S"));
        const QString db = test::makeCallDatabase(path("calls.mdb"));
        QFile file(path("liste.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Typ;Datum;Name;Rufnummer;Nebenstelle;Eigene Rufnummer;Dauer\n"
                   "4;14.03.24 09:12;;0301234567;1;SIP: 4711;0:05\n"
                   "4;14.03.24 09:30;;0891234;9;SIP: 4711;0:02\n");
        file.close();
        const auto read = runCli({"read", file.fileName(), "--format", "fritzbox-csv", "--db", db});
        QCOMPARE(read.code, 1); // extension 9 is refused
        const QStringList lines = QString(read.out + read.err).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 3);
        for (const QString& line : lines)
            QVERIFY2(dated.match(line).hasMatch(), qPrintable(line));

        const auto list = runCli({"list", "--csv", "--db", db});
        QCOMPARE(list.code, 0);
        QVERIFY2(!dated.match(list.out).hasMatch(), qPrintable(list.out));

        const auto quiet =
            runCli({"download", "--quiet", "--db", db, "--device", path("kein-adapter")});
        QCOMPARE(quiet.code, 4);
        QVERIFY(!quiet.err.isEmpty());
        for (const QString& line : quiet.err.split(u'\n', Qt::SkipEmptyParts))
            QVERIFY2(dated.match(line).hasMatch(), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestCliJob)
#include "tst_clijob.moc"
