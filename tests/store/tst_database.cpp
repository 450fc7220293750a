/*
 * Runs the call database on real SQLite files: creating, opening, appending, reading, locking and
 * the check before writing. Most tests load a store::Maske on a file, write through it or through
 * its Data member, which holds the connection and the transaction, and then read the file back by
 * its path, so that the outcome is judged by what was stored. Locks and damage come from outside
 * the Maske, through a second SQLite connection or by writing bytes into the file. Qt Test calls
 * init() before each test and each data row, so files are not shared between them.
 */
#include "store/Call.h"
#include "store/CallStore.h"
#include "store/CallTable.h"
#include "store/CheckedFiles.h"
#include "store/Engine.h"
#include "store/Maske.h"
#include "store/Names.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sqlite3.h>

#include <chrono>
#include <thread>
#include <unistd.h>

using namespace orvan;
using orvan::store::CallTexts;

namespace {
// The texts stand in the column order of the table: Datum, Uhrzeit, Dauer, Nst, Rufnummer,
// Einheiten, Betrag. Tests that replace one text by its index rely on this order, and 14400 is the
// stored form of the amount "1,44".
const CallTexts kCall{"24.12.97", "08:15", "00:03:20", "3", "0891234567", "12", "1,44"};
}

class TestDatabase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Assigning the new folder destroys the previous QTemporaryDir, which removes its folder
        // with the files in it. A file name can therefore be used again by another row.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void createMakesTableAndQueries();
    void createNeverOverwrites_data();
    void createNeverOverwrites();
    void createIsOwnerOnly();
    void createFailsWithoutFolder();
    void openRefusesBadFiles_data();
    void openRefusesBadFiles();
    void appendStoresExactValues();
    void appendRefusesWithReason_data();
    void appendRefusesWithReason();
    void emptyTextsStoreNoValue();
    void transactionIsAllOrNothing();
    void readOnlyFileListsButRefusesAppend_data();
    void readOnlyFileListsButRefusesAppend();
    void lockedDatabaseWaits();
    void lockedOrFullSaysSo();
    void readersBesideAWriter_data();
    void readersBesideAWriter();
    void refusesToWriteIntoUnsafeFile_data();
    void refusesToWriteIntoUnsafeFile();
    void changeByAnotherProgramIsCheckedAgain();
    void checkAheadStillSeesLaterDamage_data();
    void checkAheadStillSeesLaterDamage();
    void checkRememberedForTheFilesStamp();
    void pathWithUriCharacters();

private:
    // Only puts the name behind the folder; nothing is created, so tests can also ask for paths
    // that do not exist.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDatabase::createMakesTableAndQueries()
{
    const QString file = test::makeCallDatabase(path("neu.mdb"));
    // querySql gives one string per row with the columns joined by a bar, so name, type and order
    // of the columns are compared in one go.
    const QStringList columns =
        test::querySql(file, "SELECT name, type FROM pragma_table_info('Gesprächsdaten')");
    QCOMPARE(columns, QStringList({"Datum|DATETIME", "Uhrzeit|VARCHAR(5)", "Dauer|VARCHAR(8)",
                                   "Nst|SMALLINT", "Rufnummer|VARCHAR(20)", "Einheiten|SMALLINT",
                                   "Betrag|CURRENCY"}));
    const QStringList views =
        test::querySql(file, "SELECT name, sql FROM sqlite_master WHERE type='view' ORDER BY name");
    // The count is checked before the loop indexes the list. Sorting by name puts view n at n - 1
    // only while the numbers have one digit: NSt10 would come before NSt2.
    QCOMPARE(views.size(), 8);
    for (int n = 1; n <= 8; ++n)
        QCOMPARE(views[n - 1],
                 QStringLiteral("NSt%1|CREATE VIEW \"NSt%1\" AS SELECT Gesprächsdaten.* FROM "
                                "Gesprächsdaten WHERE (Gesprächsdaten.Nst = %1 )")
                     .arg(n));
    // The query text keeps its closing semicolon; the view holds the statement before it.
    QCOMPARE(store::extensionQuerySql(5),
             QStringLiteral(
                 "SELECT Gesprächsdaten.* FROM Gesprächsdaten WHERE (Gesprächsdaten.Nst = 5 );"));
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"0"});
    // The field definitions read back from the file are those created.
    auto connection = store::sql::Connection::open(file);
    QVERIFY(connection);
    auto fields = store::engine::tableFields(*connection, store::kCallTable);
    QVERIFY(fields);
    // The loop runs over the fields read from the file and uses the same index for callFields(),
    // so the number must be right first.
    QCOMPARE(fields->size(), size_t(7));
    for (size_t i = 0; i < fields->size(); ++i) {
        QCOMPARE((*fields)[i].Name, store::callFields()[i].Name);
        QCOMPARE(int((*fields)[i].Type), int(store::callFields()[i].Type));
        QCOMPARE((*fields)[i].Size, store::callFields()[i].Size);
    }
}

void TestDatabase::createNeverOverwrites_data()
{
    QTest::addColumn<QString>("existing"); // beside da.mdb
    QTest::addColumn<QString>("error");
    QTest::newRow("the file") << ""
                              << "gibt es schon";
    // The engine would roll a journal left there into the new file.
    QTest::newRow("a journal") << "-journal"
                               << "da.mdb-journal";
    QTest::newRow("a write-ahead log") << "-wal"
                                       << "da.mdb-wal";
}

void TestDatabase::createNeverOverwrites()
{
    QFETCH(QString, existing);
    QFETCH(QString, error);
    const QString file = path("da.mdb");
    // The text in existing is a suffix to da.mdb, so the same steps cover the database itself and
    // the files SQLite would keep beside it.
    QFile f(file + existing);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("wichtige Daten");
    f.close();
    const Status created = store::createCallDatabase(file);
    QVERIFY(!created);
    QVERIFY2(created.error().contains(error), qPrintable(created.error()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("wichtige Daten"));
    // The folder must hold just the file written above. In the journal and log rows this also
    // shows that the refused creation left no da.mdb behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"da.mdb" + existing});
}

void TestDatabase::createIsOwnerOnly()
{
    const QString file = test::makeCallDatabase(path("privat.mdb"));
    QVERIFY(QFile::permissions(file) & QFile::WriteOwner);
    // The mask joins the four group and other bits, so a single one of them being set fails the
    // test.
    QVERIFY(!(QFile::permissions(file) &
              (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)));
}

void TestDatabase::createFailsWithoutFolder()
{
    // The folder "fehlt" does not exist, and creating a database does not make it.
    const QString file = path("fehlt/neu.mdb");
    QVERIFY(!store::createCallDatabase(file));
    QVERIFY(!QFile::exists(file));
}

void TestDatabase::openRefusesBadFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("zero bytes") << "empty";
    QTest::newRow("text file") << "text";
    QTest::newRow("sqlite without table") << "notable";
    QTest::newRow("folder") << "folder";
}

void TestDatabase::openRefusesBadFiles()
{
    QFETCH(QString, kind);
    const QString file = path(kind + ".mdb");
    // Opening for writing is enough to create the file, so the "empty" kind has zero bytes. SQLite
    // itself takes such a file for a new, empty database, which means the refusal cannot be left
    // to SQLite.
    if (kind == "empty" || kind == "text") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind == "text")
            f.write("Dies ist keine Datenbank, sondern ein Brief.\n");
    } else if (kind == "notable") {
        // A sound SQLite file that lacks the call table: it can be opened and read, so only
        // looking for the table tells it apart.
        test::execSql(file, "CREATE TABLE Andere (x INTEGER)");
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(file));
    }
    // The bytes are taken before load() touches the file. A folder or a missing file has none to
    // read and is left out of the comparison at the end.
    const QByteArray before = QFile::exists(file) && kind != "folder" ? [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }() : QByteArray();

    store::Maske maske(file);
    const Status opened = maske.load();
    QVERIFY(!opened);
    QVERIFY(!opened.error().isEmpty());
    QVERIFY(!maske.Data.isOpen());
    // After a failed load() the Maske can still be called: the append reports failure on the
    // closed database.
    QVERIFY(!maske.AppendCallRecord(kCall));
    // Opening never creates or changes a file.
    QCOMPARE(QFile::exists(file), kind != "missing");
    if (kind != "folder" && kind != "missing") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
}

void TestDatabase::appendStoresExactValues()
{
    const QString file = test::makeCallDatabase(path("werte.mdb"));
    store::Maske maske(file);
    QVERIFY(maske.load());
    QVERIFY(maske.AppendCallRecord(kCall));
    // The second record takes the edges: year 05 becomes 2005, the blanks before the number are
    // kept, units may be negative, and ",05" is stored as 500 ten-thousandths.
    QVERIFY(maske.AppendCallRecord({"01.01.05", "23:59", "12:00:00", "8", "  007", "-5", ",05"}));
    // SQLite does not hold a column to its declared type, so typeof is asked as well: the date
    // must be stored as ISO text, and extension and amount as integers.
    QCOMPARE(test::querySql(
                 file, "SELECT Datum, typeof(Datum), Uhrzeit, Dauer, Nst, typeof(Nst), Rufnummer, "
                       "Einheiten, Betrag, typeof(Betrag) FROM \"Gesprächsdaten\""),
             QStringList({"1997-12-24|text|08:15|00:03:20|3|integer|0891234567|12|14400|integer",
                          "2005-01-01|text|23:59|12:00:00|8|integer|  007|-5|500|integer"}));
}

void TestDatabase::appendRefusesWithReason_data()
{
    // An index into the seven texts of a call, counted from 0; the reason expected is the name of
    // that column.
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reasonPart");
    QTest::newRow("impossible date") << 0 << "31.02.97"
                                     << "Datum";
    QTest::newRow("letters in units") << 5 << "1x"
                                      << "Einheiten";
    QTest::newRow("units out of range") << 5 << "40000"
                                        << "Einheiten";
    QTest::newRow("extension not a number") << 3 << "A"
                                            << "Nst";
    QTest::newRow("amount with point") << 6 << "1.44"
                                       << "Betrag";
    // Eight characters for a VARCHAR(5), and in the next row 21 digits for a VARCHAR(20). SQLite
    // ignores these lengths, so the limits hold only because the texts are checked before they are
    // stored.
    QTest::newRow("time too long") << 1 << "08:15:00"
                                   << "Uhrzeit";
    QTest::newRow("number too long") << 4 << "012345678901234567890"
                                     << "Rufnummer";
}

void TestDatabase::appendRefusesWithReason()
{
    QFETCH(int, column);
    QFETCH(QString, value);
    QFETCH(QString, reasonPart);
    const QString file = test::makeCallDatabase(path("falsch.mdb"));
    store::Maske maske(file);
    QVERIFY(maske.load());
    CallTexts texts = kCall;
    texts[size_t(column)] = value;
    // The same text is refused twice, by parseCall() alone and by the append, and both must name
    // the column.
    const auto checked = store::parseCall(texts);
    QVERIFY(!checked);
    QVERIFY2(checked.error().contains(reasonPart), qPrintable(checked.error()));
    // The unchanged call passes, which pins the refusal on the one text that was replaced.
    QVERIFY(store::parseCall(kCall));
    const Status stored = maske.AppendCallRecord(texts);
    QVERIFY(!stored);
    QVERIFY2(stored.error().contains(reasonPart), qPrintable(stored.error()));
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"0"});
    // The buffer stays usable after a refused row.
    QVERIFY(maske.AppendCallRecord(kCall));
    // Exactly one record: the good one is stored, and nothing of the refused one came along with
    // it.
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"1"});
}

void TestDatabase::emptyTextsStoreNoValue()
{
    const QString file = test::makeCallDatabase(path("leer.mdb"));
    store::Maske maske(file);
    QVERIFY(maske.load());
    // The extension is given as a blank and still ends up as NULL. A 0 in its place could not be
    // told from a real value.
    QVERIFY(maske.AppendCallRecord({"", "", "", " ", "", "", ""}));
    QCOMPARE(test::querySql(file, "SELECT * FROM \"Gesprächsdaten\""),
             QStringList{"NULL|NULL|NULL|NULL|NULL|NULL|NULL"});
}

void TestDatabase::transactionIsAllOrNothing()
{
    const QString file = test::makeCallDatabase(path("trans.mdb"));
    store::Maske maske(file);
    QVERIFY(maske.load());
    QVERIFY(maske.Data.BeginTrans());
    for (int i = 0; i < 3; ++i)
        QVERIFY(maske.AppendCallRecord(kCall));
    maske.Data.Rollback();
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"0"});
    // Beginning again on the same connection shows that Rollback() really ended the first
    // transaction, since SQLite does not nest them. The count of 3 at the end, not 6, shows that
    // the dropped records did not return.
    QVERIFY(maske.Data.BeginTrans());
    for (int i = 0; i < 3; ++i)
        QVERIFY(maske.AppendCallRecord(kCall));
    QVERIFY(maske.Data.CommitTrans());
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"3"});
}

void TestDatabase::readOnlyFileListsButRefusesAppend_data()
{
    QTest::addColumn<bool>("byPermissions");
    QTest::newRow("write-protected file") << true;
    QTest::newRow("opened read-only") << false;
}

void TestDatabase::readOnlyFileListsButRefusesAppend()
{
    QFETCH(bool, byPermissions);
    // Permission bits do not stop root, so the append would succeed and the row would prove
    // nothing.
    if (byPermissions && geteuid() == 0)
        QSKIP("root writes to write-protected files");
    const QString file = test::makeCallDatabase(path("nurlesen.mdb"), {kCall});
    if (byPermissions)
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    store::Maske maske(file);
    // Set before load(), which opens the file. In the other row the Maske asks for write access
    // and the file's permissions deny it, yet loading and listing must still work.
    maske.Data.ReadOnly = !byPermissions;
    QVERIFY(maske.load());
    auto rs = maske.Data.recordset();
    QVERIFY(rs);
    // Moving to a record also fills the fields of the Maske, which is why Rufnummer can be read
    // right after it.
    QVERIFY((*rs)->MoveFirst());
    QVERIFY(!(*rs)->Eof());
    QCOMPARE(maske.Rufnummer.Text(), QStringLiteral("0891234567"));
    (*rs)->finish();
    const Status stored = maske.AppendCallRecord(kCall);
    QVERIFY(!stored);
    // Two wordings are accepted: SQLite's own message about a readonly database, or a German one
    // with "nur" in it.
    QVERIFY2(stored.error().contains("readonly", Qt::CaseInsensitive) ||
                 stored.error().contains("nur"),
             qPrintable(stored.error()));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"1"});
}

void TestDatabase::lockedDatabaseWaits()
{
    const QString file = test::makeCallDatabase(path("gesperrt.mdb"));
    // Another process holds the write lock for a moment.
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &other), SQLITE_OK);
    // An exclusive transaction shuts out readers too while the file uses a rollback journal, so
    // already load() has to wait and not just the append.
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Release it from a timer while this thread waits inside SQLite's busy handler.
    std::thread unlock([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    store::Maske maske(file);
    const Status opened = maske.load();
    // If loading failed, its error is carried on, so that the checks below report the first cause.
    const Status stored = opened ? maske.AppendCallRecord(kCall) : opened;
    // The thread is joined before the checks, because a failing QVERIFY returns from the function
    // and destroying a thread that is still joinable ends the whole program.
    unlock.join();
    sqlite3_close(other);
    QVERIFY2(opened, qPrintable(opened.error()));
    QVERIFY2(stored, qPrintable(stored.error()));
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"1"});
}

void TestDatabase::lockedOrFullSaysSo()
{
    const QString file = test::makeCallDatabase(path("voll.mdb"), {kCall});
    {
        // Another program holds the file longer than the busy timeout.
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        store::Maske maske(file);
        const Status opened = maske.load();
        // Closing the connection rolls back its open transaction and so frees the file for the
        // second half of the test.
        sqlite3_close(other);
        QVERIFY(!opened);
        // A busy file must not be reported as unreadable, which would make the user think the
        // database is broken.
        QVERIFY2(opened.error().contains("von einem anderen Programm benutzt") &&
                     !opened.error().contains("keine lesbare"),
                 qPrintable(opened.error()));
    }
    // A file that cannot grow, as on a full disk.
    store::Maske maske(file);
    QVERIFY(maske.load());
    // The limit belongs to the connection, so it is set on the one the Maske writes with. SQLite
    // does not go below the present size of the file: an append fails as soon as it needs a page
    // beyond the limit.
    QVERIFY(maske.Data.connection().exec("PRAGMA max_page_count = 3"));
    // A new Status counts as success, which lets the loop start. It stops at the first refused
    // append, and the bound of 1000 keeps it finite if none is refused.
    Status stored;
    for (int i = 0; i < 1000 && stored; ++i)
        stored = maske.AppendCallRecord(kCall);
    QVERIFY(!stored);
    QVERIFY2(stored.error().contains("Der Datenträger ist voll"), qPrintable(stored.error()));
}

void TestDatabase::readersBesideAWriter_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<bool>("read");
    QTest::newRow("write lock held for a moment") << "moment" << true;
    // An import of many calls: its transaction is open, the reader sees the calls before it.
    QTest::newRow("large write transaction open") << "import" << true;
    QTest::newRow("write lock held past the busy timeout") << "held" << false;
}

void TestDatabase::readersBesideAWriter()
{
    QFETCH(QString, writer);
    QFETCH(bool, read);
    const QString file = test::makeCallDatabase(path("geteilt.mdb"), {kCall, kCall, kCall});
    sqlite3* other = nullptr;
    std::thread release;
    store::Maske importing(file);
    if (writer == u"import") {
        QVERIFY_OK(importing.load());
        QVERIFY_OK(importing.Data.BeginTrans());
        // Parsed once and appended many times, so the long loop spends its time on inserts and not
        // on reading texts.
        auto call = store::parseCall(kCall);
        QVERIFY_OK(call);
        // So many records outgrow SQLite's default page cache. If the cache were spilled into the
        // file in the middle of the transaction, that would take the exclusive lock and keep the
        // reader out.
        for (int i = 0; i < 100000; ++i)
            QVERIFY_OK(importing.appendCall(*call));
    } else {
        // The "moment" row starts a thread that commits after 1.5 seconds. The "held" row starts
        // none, so its lock lasts until the connection is closed after both reads.
        QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        if (writer == u"moment")
            release = std::thread([other] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
            });
    }
    // As the list reads: the calls in parts, and the names.
    store::Maske reader(file);
    reader.Data.ReadOnly = true;
    const Status opened = reader.load();
    store::CallStore calls;
    // If the reader could not open the file, that error becomes the result, so listed tells the
    // reason in either case.
    const auto listed = opened ? store::readCalls(reader.Data, calls, 3)
                               : Result<store::SkippedRows>(Error{opened.error()});
    // Takes the path and not the reader's connection, so it meets the lock on its own and has to
    // report it on its own.
    const auto names = store::readNames(file);
    // Thread and second connection are cleaned up before the checks, which may leave the function
    // early.
    if (release.joinable())
        release.join();
    if (other)
        sqlite3_close(other);
    if (read) {
        QVERIFY_OK(listed);
        QVERIFY_OK(names);
        // Only the three calls stored beforehand: in the import row the other 100000 are not
        // committed yet.
        QCOMPARE(calls.size(), std::size_t(3));
    } else {
        for (const QString& error : {listed.error(), names.error()})
            QVERIFY2(error.contains("von einem anderen Programm benutzt"), qPrintable(error));
    }
    if (writer == u"import") {
        // The commit needs the file to itself, so it also shows that the finished reads left no
        // lock behind, although the reader is still open. 3 + 100000 calls make 100003.
        QVERIFY_OK(importing.Data.CommitTrans());
        QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""),
                 QStringList{"100003"});
    }
}

void TestDatabase::refusesToWriteIntoUnsafeFile_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reasonPart");
    QTest::newRow("damaged page") << "page"
                                  << "beschädigt";
    QTest::newRow("trigger that empties the table")
        << "CREATE TRIGGER leeren AFTER INSERT ON \"Gesprächsdaten\" BEGIN DELETE FROM "
           "\"Gesprächsdaten\"; END"
        << "Trigger \"leeren\"";
    // This trigger sits on another table but deletes calls, so looking only at the triggers of the
    // call table would miss it.
    QTest::newRow("trigger on the journal lines")
        << "CREATE TABLE Journalzeilen (Kennung TEXT, Zeile INTEGER); CREATE TRIGGER nebenbei "
           "AFTER INSERT ON Journalzeilen BEGIN DELETE FROM \"Gesprächsdaten\"; END"
        << "Trigger \"nebenbei\"";
}

namespace {

// A database of 200 calls on small pages, so that the table has leaves to spoil.
QString twoHundredCalls(const QString& path)
{
    const QString file = test::makeCallDatabase(path, {});
    test::execSql(file, "PRAGMA page_size = 1024; VACUUM");
    store::Maske maske(file);
    // QVERIFY cannot be used here, because it returns without a value and this function returns a
    // path. A fixture that cannot be built ends the program.
    if (!maske.load() || !maske.Data.BeginTrans())
        qFatal("cannot fill %s", qPrintable(file));
    for (int i = 0; i < 200; ++i)
        if (!maske.AppendCallRecord(kCall))
            qFatal("cannot fill %s", qPrintable(file));
    if (!maske.Data.CommitTrans())
        qFatal("cannot fill %s", qPrintable(file));
    return file;
}

// What another program does to the file: "page" writes bytes over a page, anything else is SQL.
void spoil(const QString& file, const QString& damage)
{
    if (damage == "page") {
        // The table's leaves follow its root (page 2): spoil the header of one of them.
        QFile f(file);
        // A failing check returns from this helper only. The test is then marked as failed, but
        // its remaining steps still run.
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Pages count from 1, so with 1024 bytes each this is the start of page 5. Its first byte
        // gives the page type, and 0xff is none that SQLite knows.
        QVERIFY(f.seek(4 * 1024));
        f.write(QByteArray(8, '\xff'));
    } else {
        test::execSql(file, damage);
    }
}

// Neither a transaction nor a single record gets into the spoilt file, and the calls that were
// stored stay (a spoilt page cannot be counted).
void verifyRefused(store::Maske& maske, const QString& file, const QString& damage,
                   const QString& reasonPart, const QString& calls)
{
    const Status begun = maske.Data.BeginTrans();
    QVERIFY(!begun);
    QVERIFY2(begun.error().contains(reasonPart), qPrintable(begun.error()));
    // The refused BeginTrans() left no transaction open, so this append stands alone and has to be
    // refused by itself.
    const Status stored = maske.AppendCallRecord(kCall);
    QVERIFY(!stored);
    QVERIFY2(stored.error().contains(reasonPart), qPrintable(stored.error()));
    if (damage != "page")
        QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""),
                 QStringList{calls});
}

} // namespace

void TestDatabase::refusesToWriteIntoUnsafeFile()
{
    QFETCH(QString, damage);
    QFETCH(QString, reasonPart);
    const QString file = twoHundredCalls(path("kaputt.mdb"));
    spoil(file, damage);
    store::Maske maske(file);
    // Loading succeeds in spite of the damage: a spoilt file can still be opened, and the refusal
    // comes with the first write.
    QVERIFY(maske.load());
    verifyRefused(maske, file, damage, reasonPart, "200");
}

void TestDatabase::changeByAnotherProgramIsCheckedAgain()
{
    // The file is checked once per connection; a commit by another program (here one that adds
    // a trigger) makes the next write check it again.
    const QString file = test::makeCallDatabase(path("offen.mdb"), {});
    store::Maske maske(file);
    QVERIFY(maske.load());
    QVERIFY(maske.AppendCallRecord(kCall));
    // The second append goes through on the same connection with nothing changed from outside, the
    // case in which the earlier check still counts.
    QVERIFY(maske.AppendCallRecord(kCall));
    test::execSql(file, "CREATE TRIGGER leeren AFTER INSERT ON \"Gesprächsdaten\" BEGIN DELETE "
                        "FROM \"Gesprächsdaten\"; END");
    const Status stored = maske.AppendCallRecord(kCall);
    QVERIFY(!stored);
    QVERIFY2(stored.error().contains("Trigger \"leeren\""), qPrintable(stored.error()));
    // Had the third insert run, its trigger would have emptied the table. The count of 2 shows
    // that it was refused before anything was written.
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"2"});
}

void TestDatabase::checkAheadStillSeesLaterDamage_data()
{
    // The same kinds of damage as in the test above, so a row added there is tried here as well.
    refusesToWriteIntoUnsafeFile_data();
}

void TestDatabase::checkAheadStillSeesLaterDamage()
{
    // The check runs ahead of the take-over (while the download runs); what another program
    // does to the file in between is found when the take-over begins.
    QFETCH(QString, damage);
    QFETCH(QString, reasonPart);
    const QString file = twoHundredCalls(path("vorher.mdb"));
    store::Maske maske(file);
    QVERIFY(maske.load());
    // Only does the check and starts no transaction; the writes that follow build on its result.
    QVERIFY(maske.Data.checkBeforeWriting());
    // Writes of its own keep the check good, in a transaction and without one.
    QVERIFY(maske.Data.BeginTrans());
    QVERIFY(maske.AppendCallRecord(kCall));
    QVERIFY(maske.Data.CommitTrans());
    QVERIFY(maske.AppendCallRecord(kCall));
    // The Maske keeps its connection open meanwhile. Bytes written straight into the file do not
    // move SQLite's change counter, so for the "page" row watching that counter alone would not
    // reveal the damage.
    spoil(file, damage);
    // 202 is the 200 calls of the fixture plus one appended inside the transaction and one outside
    // it.
    verifyRefused(maske, file, damage, reasonPart, "202");
}

void TestDatabase::checkRememberedForTheFilesStamp()
{
    // A passed check is remembered for the file as it stands, with the writes that followed
    // it: a fresh connection (the next night's job, another program) does not check again.
    const QString file = twoHundredCalls(path("gemerkt.mdb"));
    {
        store::Maske first(file);
        QVERIFY(first.load());
        QVERIFY(first.Data.checkBeforeWriting());
        // This write changes the file after its check, so the remembered stamp has to move on with
        // it, or the lookup below would fail.
        QVERIFY(first.AppendCallRecord(kCall));
    }
    QVERIFY(store::checkedBefore(*store::fileStamp(file)));

    // Shown with a file spoilt behind the memory's back and then remembered as it is: the
    // write goes ahead unchecked...
    spoil(file, "page");
    // Writing over the page changed the stamp, so the file no longer counts as checked until the
    // next line says so by hand.
    QVERIFY(!store::checkedBefore(*store::fileStamp(file)));
    store::rememberChecked(*store::fileStamp(file));
    {
        store::Maske unchecked(file);
        QVERIFY(unchecked.load());
        // Success is the proof here: a real check would find the broken page and refuse. The
        // rollback follows at once, so no record is written into the spoilt file.
        QVERIFY(unchecked.Data.BeginTrans());
        unchecked.Data.Rollback();
    }
    // ...until anything changes the file's stamp (here only its permissions): checked again.
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup));
    // The bytes are the same as a moment ago and only the permissions differ, yet the new stamp is
    // not among those remembered. The check runs again and now finds the broken page.
    store::Maske again(file);
    QVERIFY(again.load());
    const Status begun = again.Data.BeginTrans();
    QVERIFY(!begun);
    QVERIFY2(begun.error().contains("beschädigt"), qPrintable(begun.error()));
}

void TestDatabase::pathWithUriCharacters()
{
    // In an SQLite file URI, "?" starts the parameters, "#" starts a fragment and "%20" stands for
    // a blank. A path put into a URI has to have these characters escaped to reach the file it
    // names.
    const QString file = path("a?b#c%20 d.mdb");
    test::makeCallDatabase(file, {kCall});
    store::Maske maske(file);
    QVERIFY(maske.load());
    QVERIFY(maske.AppendCallRecord(kCall));
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"2"});
    // Cut at the "?", the path would end in "a", so a file of that name would show that the path
    // was not escaped.
    QVERIFY(!QFile::exists(path("a")));
}

// The tests need no window, so this main function sets up a QCoreApplication and runs without a
// display.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
