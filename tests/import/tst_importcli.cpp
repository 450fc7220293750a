/*
 * Runs the command line's import against small old-format databases built in a temporary folder,
 * and checks exit codes, output and stored rows. Each test shapes its calls with a row helper,
 * writes them to a file, runs commands on it and looks for fragments of the German text. Commands
 * within a test share one target database, so later checks rest on what earlier runs stored. The
 * codes checked are 0 for success even when nothing was new, 1 when a row was refused, and 3 when
 * an old file stands where a database is expected.
 */
#include "tests/support/CliRun.h"
#include "tests/support/JetWriter.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;
using test::JetCell;

namespace {

using Run = test::CliRun;
using test::runCli;

// Builds one row in the column order of the call table. The date cell counts days from 30.12.1899,
// so day 1 becomes 35855 for 1 March 1998. Time, duration, units and amount are fixed, so two
// calls differ by day, extension and number alone.
std::vector<JetCell> call(int day, int nst, const QString& number)
{
    return {double(QDate(1899, 12, 30).daysTo(QDate(1998, 3, day))),
            QStringLiteral("10:00"),
            QStringLiteral("00:01:00"),
            JetCell{std::int64_t(nst)},
            number,
            JetCell{std::int64_t(2)},
            JetCell{std::int64_t(2400)}};
}

} // namespace

class TestImportCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function, so settings left by one test cannot steer the
    // next.
    void init() { test::resetUserFolders(); }
    void importIntoNewThenExisting();
    void refusedRowIsExitOne();
    void changedFileAgainStoresOnlyItsNewCalls();
    void jetFileGivenAsDatabase();
    void protectedNumberImportedShortened();
};

void TestImportCli::importIntoNewThenExisting()
{
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("Alt.mdb"));
    QVERIFY(test::writeJet3(old, {test::callTableSpec({call(1, 1, QStringLiteral("0891234567")),
                                                       call(2, 2, QStringLiteral("110"))})}));
    const QString db = dir.filePath(QStringLiteral("Neu.mdb"));
    // Nothing exists at this path yet, so the import has to create the database before it can
    // store the two calls.
    Run r = runCli({QStringLiteral("import"), old, QStringLiteral("--db"), db});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("Datenbank \"%1\" angelegt.").arg(db)),
             qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("Gespeichert: 2 Verbindungen")));

    // The same file once more: both calls are recognised as stored, and finding nothing new still
    // counts as success.
    r = runCli({QStringLiteral("import"), old, QStringLiteral("--db"), db});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("Gespeichert: 0 Verbindungen")), qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("Schon in der Datenbank: 2 Verbindungen")));

    r = runCli({QStringLiteral("list"), QStringLiteral("--db"), db, QStringLiteral("--csv")});
    QCOMPARE(r.code, 0);
    // Follows one call through both conversions: the day count comes back as 01.03.1998, and the
    // stored amount 2400, in ten-thousandths, is printed as 0,24.
    QVERIFY2(r.out.contains(QStringLiteral("01.03.1998;10:00;00:01:00;1;0891234567;2;0,24")),
             qPrintable(r.out));
}

void TestImportCli::refusedRowIsExitOne()
{
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("Alt.mdb"));
    auto table = test::callTableSpec(
        {call(1, 1, QStringLiteral("110")), call(2, 2, QStringLiteral("0123456789012345678901"))});
    // Column 4 holds the number. Widened to 30 before the file is written, it has room for the 22
    // digits of the second row, so the refusal comes from the import and not from the file.
    table.columns[4].size = 30;
    QVERIFY(test::writeJet3(old, {table}));
    const Run r = runCli({QStringLiteral("import"), old, QStringLiteral("--db"),
                          dir.filePath(QStringLiteral("Neu.mdb"))});
    // A refused row does not undo the others: the first call is stored, and the exit code alone
    // tells a script that something was left out.
    QCOMPARE(r.code, 1);
    QVERIFY(r.out.contains(QStringLiteral("Gespeichert: 1 Verbindung")));
    QVERIFY2(r.err.contains(QStringLiteral("Nicht gespeichert: Zeile 2 (Feld Rufnummer")),
             qPrintable(r.err));
}

// A later copy of the old file stores its new call alone, says how many were there, and names
// the import whose call it lacks; dates that are all the zero date are pointed out.
void TestImportCli::changedFileAgainStoresOnlyItsNewCalls()
{
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("Alt.mdb"));
    QVERIFY(test::writeJet3(old, {test::callTableSpec({call(1, 1, QStringLiteral("110")),
                                                       call(2, 2, QStringLiteral("112")),
                                                       call(3, 3, QStringLiteral("115"))})}));
    const QString db = dir.filePath(QStringLiteral("Neu.mdb"));
    Run r = runCli({QStringLiteral("import"), old, QStringLiteral("--db"), db});
    QCOMPARE(r.code, 0);
    // Without any hint here, the hints looked for below must come from the later imports.
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));

    const QString later = dir.filePath(QStringLiteral("Alt-Kopie.mdb"));
    // Calls 2 and 3 overlap with the first file, call 1 is gone and call 4 is new, which gives the
    // counts 1 stored and 2 already there.
    QVERIFY(test::writeJet3(later, {test::callTableSpec({call(2, 2, QStringLiteral("112")),
                                                         call(3, 3, QStringLiteral("115")),
                                                         call(4, 4, QStringLiteral("116"))})}));
    r = runCli({QStringLiteral("import"), later, QStringLiteral("--db"), db});
    QCOMPARE(r.code, 0);
    // The line break in the pattern pins the singular; "1 Verbindungen" would not match.
    QVERIFY2(r.out.contains(QStringLiteral("Gespeichert: 1 Verbindung\n")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("Schon in der Datenbank: 2 Verbindungen")),
             qPrintable(r.out));
    QVERIFY2(r.err.contains(QStringLiteral("Hinweis: 1 Verbindung aus dem Import \"Alt.mdb\"")),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("steht in dieser Datei nicht mehr; sie bleibt")),
             qPrintable(r.err));

    const QString zero = dir.filePath(QStringLiteral("Null.mdb"));
    auto rows = std::vector<std::vector<JetCell>>{call(5, 5, QStringLiteral("117"))};
    // Day count 0 is 30.12.1899 itself, the date the hint below has to name.
    rows[0][0] = 0.0;
    QVERIFY(test::writeJet3(zero, {test::callTableSpec(rows)}));
    r = runCli({QStringLiteral("import"), zero, QStringLiteral("--db"), db});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains(QStringLiteral("Hinweis: Die einzige Verbindung mit Datum hat das "
                                           "Datum 30.12.1899")),
             qPrintable(r.err));
    // One line in all: this file also lacks the calls imported before, yet no second hint is given
    // about them.
    QCOMPARE(r.err.count(u'\n'), 1);
}

// An old file where a database is expected says what it is and how to take it over.
void TestImportCli::jetFileGivenAsDatabase()
{
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("Alt.mdb"));
    QVERIFY(test::writeJet3(old, {test::callTableSpec({call(1, 1, QStringLiteral("110"))})}));
    // One command that lists and one that writes a report, so that both are shown to refuse the
    // old file with the same code and advice.
    for (const QStringList& command :
         {QStringList{QStringLiteral("list")},
          QStringList{QStringLiteral("report"), QStringLiteral("overview"),
                      QStringLiteral("--from"), QStringLiteral("1.1.1998"), QStringLiteral("--to"),
                      QStringLiteral("31.12.1998"), QStringLiteral("--pdf"),
                      dir.filePath(QStringLiteral("Übersicht.pdf"))}}) {
        const Run r = runCli(command + QStringList{QStringLiteral("--db"), old});
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(QStringLiteral("import %1 --db").arg(old)), qPrintable(r.err));
    }
}

// The import takes calls over as every take-over does: a protected number never reaches the
// database whole.
void TestImportCli::protectedNumberImportedShortened()
{
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("Alt.mdb"));
    QVERIFY(
        test::writeJet3(old, {test::callTableSpec({call(1, 1, QStringLiteral("0891234567")),
                                                   call(2, 2, QStringLiteral("0301234567"))})}));
    const QString db = dir.filePath(QStringLiteral("Neu.mdb"));
    QCOMPARE(runCli({QStringLiteral("create"), db}).code, 0);
    // The prefix has to be in the database before the import, since the shortening happens while
    // calls are taken over.
    QCOMPARE(runCli({QStringLiteral("protected"), QStringLiteral("add"), QStringLiteral("0891"),
                     QStringLiteral("--db"), db})
                 .code,
             0);
    QCOMPARE(runCli({QStringLiteral("import"), old, QStringLiteral("--db"), db}).code, 0);
    // 0891234567 begins with the protected 0891 and loses its last three digits; 0301234567 does
    // not and stays whole.
    QCOMPARE(test::querySql(db, QStringLiteral("SELECT Rufnummer FROM \"Gesprächsdaten\" ORDER BY "
                                               "Rufnummer")),
             (QStringList{QStringLiteral("0301234567"), QStringLiteral("0891234xxx")}));
    // The query shows one column of one table; searching the raw bytes also finds the number if it
    // was left anywhere else in the database file.
    QFile file(db);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("0891234567"));
}

QTEST_GUILESS_MAIN(TestImportCli)
#include "tst_importcli.moc"
