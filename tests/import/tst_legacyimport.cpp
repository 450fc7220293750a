/*
 * Checks the import of old Jet call databases into SQLite ones from end to end. The tests write an
 * .mdb with chosen rows through the Jet writer, run the import, and compare the returned counts,
 * refusals and notes with what SQL then finds in the result. Two ways in are covered:
 * convertToNewDatabase makes its target file itself, while importCalls adds to an existing
 * database through a store::Maske. A function ending in _data fills the table whose rows QTest
 * feeds one by one to the test of the same name, and init gives each of these runs a new temporary
 * folder, so fixed names such as Alt.mdb do not collide.
 */
#include "import/core/LegacyImport.h"
#include "tests/support/FailingDisk.h"
#include "tests/support/JetWriter.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace orvan;
using test::JetCell;

namespace {

// Jet counts dates in days from 30.12.1899, with the time of day as the fraction. So days(1997,
// 12, 24, 0.6) is 35788.6, which is 14:24 on that day, and days(1899, 12, 30) is 0.
double days(int y, int m, int d, double fraction = 0)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) + fraction;
}

// Fixes the cell's type to the 64-bit integer, whatever integer type the caller passes.
JetCell n(std::int64_t v)
{
    return JetCell{v};
}

// The cells stand in the order of the call table's columns: Datum, Uhrzeit, Dauer, Nst, Rufnummer,
// Einheiten, Betrag. Two calls made here are equal exactly when date, nst and amount agree, since
// the rest is fixed. The amount is in ten-thousandths, as Jet keeps currency: 14400 is 1.44.
std::vector<JetCell> call(double date, int nst, std::int64_t amount)
{
    return {date,     QStringLiteral("10:00"),      QStringLiteral("00:01:00"),
            n(nst),   QStringLiteral("0891234567"), n(1),
            n(amount)};
}

// A file that cannot be opened gives an empty array, which never equals a real digest of 32 bytes.
QByteArray sha(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The fixture lies beside the source folder, not in it. The test that uses it is skipped when the
// file is missing.
QString nwindPath()
{
    return qEnvironmentVariable("ORVAN_TEST_SOURCE_DIR") +
           QStringLiteral("/../shared/fixtures/nwind.mdb");
}

// The i-th of some calls that differ from each other.
std::vector<JetCell> numbered(int i)
{
    // Date, extension and amount all follow i, and i % 8 keeps the extension within 1 to 8, since
    // 9 is refused. For example numbered(2) is a call of 03.02.1998 from extension 3 with the
    // amount 200.
    return call(days(1998, 2, 1) + i, 1 + i % 8, 100 * i);
}

// A number given twice gives two equal rows, so {1, 2, 2, 3} is four calls of which two cannot be
// told apart.
std::vector<std::vector<JetCell>> numberedRows(const QList<int>& numbers)
{
    std::vector<std::vector<JetCell>> rows;
    for (int i : numbers)
        rows.push_back(numbered(i));
    return rows;
}

// A call table as a version before the import's own tables made it.
QString olderCallDatabase(const QString& path)
{
    // Only the call table is made, so an import into this database begins without a record of any
    // import before it.
    test::execSql(path, QStringLiteral("CREATE TABLE \"Gesprächsdaten\" (\"Datum\" DATETIME, "
                                       "\"Uhrzeit\" VARCHAR(5), \"Dauer\" VARCHAR(8), \"Nst\" "
                                       "SMALLINT, \"Rufnummer\" VARCHAR(20), \"Einheiten\" "
                                       "SMALLINT, \"Betrag\" CURRENCY)"));
    return path;
}

// The query has one row with one value, hence value(0); an empty result would read as 0.
int callCount(const QString& db)
{
    return test::querySql(db, QStringLiteral("SELECT count(*) FROM \"Gesprächsdaten\""))
        .value(0)
        .toInt();
}

// quote() writes each value as an SQL literal, so the comparison also sees its type: a text 3
// would come out as '3', a number as 3, and a missing value as NULL. Ordering by rowid gives the
// rows as they were stored, which lets the expected list be compared in order.
const QString kSelect = QStringLiteral(
    "SELECT quote(Datum), quote(Uhrzeit), quote(Dauer), quote(Nst), quote(Rufnummer), "
    "quote(Einheiten), quote(Betrag) FROM \"Gesprächsdaten\" ORDER BY rowid");

} // namespace

// QTest finds its work through the slots: a new test must stand among the private slots, and a
// data function must bear its test's name with _data added, or it feeds nothing.
class TestLegacyImport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void convertsEveryRowExactly_data();
    void convertsEveryRowExactly();
    void secondImportStoresNothing();
    void importedAgainAfterChanges_data();
    void importedAgainAfterChanges();
    void importsRecordedByEarlierVersionsCount();
    void impossibleValuesRefused_data();
    void impossibleValuesRefused();
    void invisibleCharactersRefused_data();
    void invisibleCharactersRefused();
    void zeroDatesWarned_data();
    void zeroDatesWarned();
    void failedWriteLeavesNoFile_data();
    void failedWriteLeavesNoFile();
    void refusedByTheDatabaseStoresNothing();
    void progressForLargeFiles();
    void refusedFilesCreateNothing_data();
    void refusedFilesCreateNothing();
    void existingTargetUntouched();
    void fileKinds();

private:
    // Held by pointer so that init can put a new folder in its place; the old one is deleted with
    // its files when it is replaced.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Not for use in a _data function: QTest calls those before init, when there is no folder yet
    // or still the one of the test before.
    QString path(const QString& name) const { return m_dir->filePath(name); }
};

void TestLegacyImport::init()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
    // A failure in init keeps QTest from running the test itself, so the tests can rely on the
    // folder.
    QVERIFY(m_dir->isValid());
}

// Both formats are needed because they store text differently, Jet 3 in a code page and Jet 4 in
// Unicode; the umlauts of row 6 have to survive either way.
void TestLegacyImport::convertsEveryRowExactly_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("Jet 3") << 3;
    QTest::newRow("Jet 4") << 4;
}

// Every row is stored with its exact values, or refused with its row number and reason; the
// old file is not changed.
void TestLegacyImport::convertsEveryRowExactly()
{
    QFETCH(int, version);
    // The numbers in the comments count from 1, as the row numbers of the refusals do. Rows 7, 8
    // and 9 are the ones to be refused, the other seven to be stored.
    auto table = test::callTableSpec({
        // 1: an ordinary call, with a time in the date that only the date survives of
        {days(1997, 12, 24, 0.6), QStringLiteral("14:05"), QStringLiteral("00:03:25"), n(3),
         QStringLiteral("0891234567"), n(12), n(14400)},
        // 2: NULLs stay NULLs
        {JetCell{}, JetCell{}, JetCell{}, n(1), JetCell{}, JetCell{}, JetCell{}},
        // 3, 4: the years a two-digit year stands for, kept as they are
        call(days(1930, 1, 1), 2, 0),
        call(days(2029, 12, 31), 8, 1),
        // 5: outside them
        call(days(1929, 12, 31), 4, 2),
        // 6: the largest amount and units
        {days(2003, 5, 6), QStringLiteral("23:59"), QStringLiteral("99:59:59"), n(8),
         QStringLiteral("Müller-Lüdenscheidt"), n(32767),
         n(std::numeric_limits<std::int64_t>::max())},
        // 7: longer than the call table's Rufnummer
        {days(2003, 5, 6), QStringLiteral("10:00"), QStringLiteral("00:01:00"), n(5),
         QStringLiteral("0123456789012345678901"), n(1), n(600)},
        // 8: no date at all
        call(std::nan(""), 6, 600),
        // 9: an extension the exchange does not have, after a row refused before the take-over
        call(days(2003, 5, 6), 9, 600),
        // 10: stored after both
        call(days(2003, 5, 7), 1, 700),
    });
    table.columns[4].size = 30; // a wider Rufnummer than ours, so row 7 can exist
    const QString old = path(QStringLiteral("Alt.mdb"));
    test::JetWriteOptions options;
    options.version = version;
    QVERIFY(test::writeJet(old, {table}, options));
    // Taken before the conversion, so that the last check notices even a single byte changed in
    // the old file.
    const QByteArray before = sha(old);

    // The proposed name keeps folder and ending and adds -neu to the base name, so the new
    // database comes to lie beside the old one.
    const QString target = importing::convertedPath(old);
    QCOMPARE(target, path(QStringLiteral("Alt-neu.mdb")));
    auto outcome = importing::convertToNewDatabase(old, target);
    QVERIFY2(outcome, qPrintable(outcome.error()));
    // Each row must end up in exactly one of the counts: 10 rows are 7 stored, 0 stored already
    // and 3 refused.
    QCOMPARE(outcome->rows, 10);
    QCOMPARE(outcome->stored, 7);
    QCOMPARE(outcome->alreadyStored, 0);
    QCOMPARE(int(outcome->refused.size()), 3);
    // The refusals are expected in the order of the rows, although they do not all arise at the
    // same stage of the import. The reasons are searched only for the field or the value, which
    // leaves the rest of the wording free.
    QCOMPARE(outcome->refused[0].row, 7);
    QVERIFY2(outcome->refused[0].reason.contains(QStringLiteral("Rufnummer")),
             qPrintable(outcome->refused[0].reason));
    QCOMPARE(outcome->refused[1].row, 8);
    QVERIFY2(outcome->refused[1].reason.contains(QStringLiteral("Datum")),
             qPrintable(outcome->refused[1].reason));
    QCOMPARE(outcome->refused[2].row, 9);
    QVERIFY2(outcome->refused[2].reason.contains(QStringLiteral("9 ist keine Nebenstelle")),
             qPrintable(outcome->refused[2].reason));

    // The time in the first row's date (0.6 of a day) must leave no trace, and the 14:05 of its
    // own column must stay. The amount 9223372036854775807 shows that amounts do not pass through
    // a double, which would round it up by one.
    QCOMPARE(test::querySql(target, kSelect),
             QStringList({
                 "'1997-12-24'|'14:05'|'00:03:25'|3|'0891234567'|12|14400",
                 "NULL|NULL|NULL|1|NULL|NULL|NULL",
                 "'1930-01-01'|'10:00'|'00:01:00'|2|'0891234567'|1|0",
                 "'2029-12-31'|'10:00'|'00:01:00'|8|'0891234567'|1|1",
                 "'1929-12-31'|'10:00'|'00:01:00'|4|'0891234567'|1|2",
                 "'2003-05-06'|'23:59'|'99:59:59'|8|'Müller-Lüdenscheidt'|32767|"
                 "9223372036854775807",
                 "'2003-05-07'|'10:00'|'00:01:00'|1|'0891234567'|1|700",
             }));
    QCOMPARE(sha(old), before);
}

// Imports one file twice into the same database. The first round stores its 3 rows, the second
// finds all 3 stored already.
void TestLegacyImport::secondImportStoresNothing()
{
    const QString old = path(QStringLiteral("Alt.mdb"));
    QVERIFY(test::writeJet3(
        old, {test::callTableSpec({call(days(1998, 1, 2), 1, 100), call(days(1998, 1, 2), 1, 100),
                                   call(days(1998, 1, 3), 2, 200)})}));
    // The call that is there beforehand has a date none of the old rows has, so it cannot be taken
    // for one of them.
    const QString db =
        test::makeCallDatabase(path(QStringLiteral("Daten.mdb")),
                               {{"01.01.98", "09:00", "00:00:10", "1", "110", "1", "0,12"}});
    for (int round = 0; round < 2; ++round) {
        // A new Maske in each round means that the second import can know of the first only
        // through the database, as after a restart of the program.
        store::Maske maske(db);
        QVERIFY(maske.load());
        auto outcome = importing::importCalls(old, maske);
        QVERIFY2(outcome, qPrintable(outcome.error()));
        QCOMPARE(outcome->stored, round == 0 ? 3 : 0);
        QCOMPARE(outcome->alreadyStored, round == 0 ? 0 : 3);
    }
    // Two equal calls are two calls; the row that was there stays.
    QCOMPARE(test::querySql(db, QStringLiteral("SELECT count(*) FROM \"Gesprächsdaten\"")),
             QStringList{"4"});
}

void TestLegacyImport::importedAgainAfterChanges_data()
{
    // first and second list the calls of the two files by their numbers for numberedRows. The
    // expected counts go call by call: as many as both files have are already stored, a surplus in
    // the second is stored, a surplus in the first is lacking. From {1, 2, 2, 3} to {3, 4, 5},
    // call 3 is there already, 4 and 5 are stored, and 1, 2, 2 are lacking, which gives 2, 1 and
    // 3.
    QTest::addColumn<QList<int>>("first");
    QTest::addColumn<QList<int>>("second");
    QTest::addColumn<QString>("where"); // of the second file: "same", "copy" or "header"
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("already");
    QTest::addColumn<int>("lacking");
    // Call 2 stands here twice so that an import which only asked whether a call is known, without
    // counting, would fail the rows about equal calls.
    const QList<int> week{1, 2, 2, 3};
    QTest::newRow("unchanged") << week << week << "same" << 0 << 4 << 0;
    QTest::newRow("one more call") << week << QList<int>{1, 2, 2, 3, 4} << "same" << 1 << 4 << 0;
    QTest::newRow("one more call, renamed copy")
        << week << QList<int>{1, 2, 2, 3, 4} << "copy" << 1 << 4 << 0;
    QTest::newRow("a byte changed in the header") << week << week << "header" << 0 << 4 << 0;
    QTest::newRow("rows in another order")
        << week << QList<int>{3, 2, 1, 2} << "copy" << 0 << 4 << 0;
    QTest::newRow("a third equal call")
        << week << QList<int>{1, 2, 2, 2, 3} << "same" << 1 << 4 << 0;
    QTest::newRow("one of two equal calls gone")
        << week << QList<int>{1, 2, 3} << "same" << 0 << 3 << 1;
    QTest::newRow("old calls deleted, new ones added")
        << week << QList<int>{3, 4, 5} << "same" << 2 << 1 << 3;
    // Another old database that shares one call: that call counts as stored already.
    QTest::newRow("another file with one equal call")
        << QList<int>{1, 2} << QList<int>{2, 6, 7} << "copy" << 2 << 1 << 1;
}

// An old database imported again after it changed stores only the calls that no earlier import
// stored, counting equal calls as often as they occur, and says which calls are no longer in it.
void TestLegacyImport::importedAgainAfterChanges()
{
    QFETCH(QList<int>, first);
    QFETCH(QList<int>, second);
    QFETCH(QString, where);
    QFETCH(int, stored);
    QFETCH(int, already);
    QFETCH(int, lacking);
    const QString db = olderCallDatabase(path(QStringLiteral("Daten.mdb")));
    const QString old = path(QStringLiteral("Alt.mdb"));
    QVERIFY(test::writeJet3(old, {test::callTableSpec(numberedRows(first))}));
    {
        // The block ends this Maske before the second file is written and imported, so nothing
        // held in memory can help the second import.
        store::Maske maske(db);
        QVERIFY_OK(maske.load());
        auto outcome = importing::importCalls(old, maske);
        QVERIFY_OK(outcome);
        QCOMPARE(outcome->stored, int(first.size()));
    }

    // The first file is removed in every case. For "copy" only Kopie.mdb is left, so recognising
    // its calls cannot depend on the file's name or on finding the old file.
    const QString again = where == u"copy" ? path(QStringLiteral("Kopie.mdb")) : old;
    QVERIFY(QFile::remove(old));
    QVERIFY(test::writeJet3(again, {test::callTableSpec(numberedRows(second))}));
    if (where == u"header") {
        // The changed byte lies in the header, so the file as a whole differs while its rows do
        // not: calls must be recognised by their content. f goes out of scope at the end of this
        // block, which writes its buffer out before the import reads the file.
        QFile f(again);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(0x700));
        QVERIFY(f.write("\x01", 1) == 1);
    }
    store::Maske maske(db);
    QVERIFY_OK(maske.load());
    auto outcome = importing::importCalls(again, maske);
    QVERIFY_OK(outcome);
    QCOMPARE(outcome->rows, int(second.size()));
    QCOMPARE(outcome->stored, stored);
    QCOMPARE(outcome->alreadyStored, already);
    QCOMPARE(outcome->lacking, lacking);
    // The note names the file of the earlier import, which is Alt.mdb even where the second file
    // is Kopie.mdb. Without lacking calls there must be no note at all.
    if (lacking > 0)
        QVERIFY2(outcome->notes.join(u'\n').contains(QStringLiteral("\"Alt.mdb\"")),
                 qPrintable(outcome->notes.join(u'\n')));
    else
        QVERIFY2(outcome->notes.isEmpty(), qPrintable(outcome->notes.join(u'\n')));
    // Lacking calls are reported but stay in the database. With {1, 2, 2, 3} and then {3, 4, 5} it
    // holds 4 + 2 = 6 calls.
    QCOMPARE(callCount(db), int(first.size()) + stored);
}

// A database whose import an earlier version recorded by the file's lines alone (under its
// SHA-256, as a journal's): the same file stores nothing again, and its content is recorded
// then, so that a later version of the file stores only its new call.
void TestLegacyImport::importsRecordedByEarlierVersionsCount()
{
    const QString db = olderCallDatabase(path(QStringLiteral("Daten.mdb")));
    const QString old = path(QStringLiteral("Alt.mdb"));
    QVERIFY(test::writeJet3(old, {test::callTableSpec(numberedRows({1, 2, 2}))}));
    // Writes the old kind of record by hand. It carries the hash of the file as it is now, so
    // Alt.mdb must not be written again before the import below, or the record would no longer fit
    // it.
    test::execSql(db, QStringLiteral("CREATE TABLE \"Journalbereiche\" (Kennung TEXT NOT NULL, "
                                     "Von INTEGER NOT NULL, Bis INTEGER NOT NULL, PRIMARY KEY "
                                     "(Kennung, Von)) WITHOUT ROWID; INSERT INTO "
                                     "\"Journalbereiche\" VALUES ('jet:%1', 64, 192)")
                          .arg(QString::fromLatin1(sha(old).toHex())));
    // Stored and already stored; a failure prints its reason and gives -1.
    const auto import = [&](const QString& file) {
        store::Maske maske(db);
        auto outcome = importing::importCalls(file, maske);
        if (!outcome)
            qWarning("%s", qPrintable(outcome.error()));
        return outcome ? std::pair{outcome->stored, outcome->alreadyStored} : std::pair{-1, -1};
    };
    QCOMPARE(import(old), std::pair(0, 3));
    const QString later = path(QStringLiteral("Neuer.mdb"));
    QVERIFY(test::writeJet3(later, {test::callTableSpec(numberedRows({1, 2, 2, 3}))}));
    // Neuer.mdb has another hash, so its first three calls can be known only from the content
    // recorded by the import just before. The two imports must therefore run in this order.
    QCOMPARE(import(later), std::pair(1, 3));
    // The record was made without putting its three calls into the table, so the single row found
    // is the new call 3.
    QCOMPARE(callCount(db), 1);
}

void TestLegacyImport::impossibleValuesRefused_data()
{
    // The column is used as an index into the cells of a row, so the store's column constants have
    // to follow the order in which call() lists them.
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason"); // empty: stored
    // Where the expected reason includes the value, the message must quote it as well as name the
    // field.
    QTest::newRow("time 25:99") << int(store::Uhrzeit) << "25:99"
                                << "Feld Uhrzeit: \"25:99\"";
    QTest::newRow("hour 24") << int(store::Uhrzeit) << "24:00"
                             << "Feld Uhrzeit";
    QTest::newRow("minute 60") << int(store::Uhrzeit) << "9:60"
                               << "Feld Uhrzeit";
    QTest::newRow("time without colon") << int(store::Uhrzeit) << "1000"
                                        << "Feld Uhrzeit";
    // An hour of one digit is accepted, so 9:60 above is refused for its minutes and not for its
    // length.
    QTest::newRow("time h:mm") << int(store::Uhrzeit) << "9:05"
                               << "";
    QTest::newRow("duration xx") << int(store::Dauer) << "xx"
                                 << "Feld Dauer: \"xx\"";
    QTest::newRow("second 60") << int(store::Dauer) << "00:00:60"
                               << "Feld Dauer";
    QTest::newRow("duration of minutes") << int(store::Dauer) << "03:25"
                                         << "Feld Dauer";
    // A duration may have up to 99 hours, unlike a time of day, which ends before 24:00.
    QTest::newRow("long call") << int(store::Dauer) << "99:59:59"
                               << "";
}

// A time or duration that no call can have is refused with its row and reason, as from the
// exchange; the rows around it are stored.
void TestLegacyImport::impossibleValuesRefused()
{
    QFETCH(int, column);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    std::vector<JetCell> odd = numbered(2);
    // The other six cells stay valid, so a refusal can come only from this one.
    odd[size_t(column)] = value;
    const QString old = path(QStringLiteral("Alt.mdb"));
    QVERIFY(test::writeJet3(old, {test::callTableSpec({numbered(1), odd, numbered(3)})}));
    auto outcome = importing::convertToNewDatabase(old, path(QStringLiteral("Neu.mdb")));
    QVERIFY_OK(outcome);
    // Three rows are written. An empty reason means all three are stored; otherwise the odd one,
    // row 2, is missing and is the only refusal.
    QCOMPARE(outcome->stored, reason.isEmpty() ? 3 : 2);
    QCOMPARE(int(outcome->refused.size()), reason.isEmpty() ? 0 : 1);
    if (!reason.isEmpty()) {
        QCOMPARE(outcome->refused[0].row, 2);
        QVERIFY2(outcome->refused[0].reason.contains(reason),
                 qPrintable(outcome->refused[0].reason));
    }
}

void TestLegacyImport::invisibleCharactersRefused_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<char16_t>("character");
    QTest::addColumn<bool>("refused");
    // The first six are the ends of two ranges of bidirectional controls, U+202A to U+202E and
    // U+2066 to U+2069, and of the zero-width characters and marks from U+200B to U+200F. The byte
    // order mark and the zero-width joiner, which lies inside the last range, follow.
    const char16_t invisible[] = {0x202a, 0x202e, 0x2066, 0x2069, 0x200b, 0x200f, 0xfeff, 0x200d};
    for (char16_t c : invisible)
        QTest::addRow("U+%04X in the number", unsigned(c)) << int(store::Rufnummer) << c << true;
    QTest::newRow("U+202E in the duration") << int(store::Dauer) << char16_t(0x202e) << true;
    // These two guard against refusing too much: both are visible characters beyond ASCII, and
    // U+2010 comes directly after the range that ends with U+200F.
    QTest::newRow("umlaut") << int(store::Rufnummer) << char16_t(0xe4) << false;
    QTest::newRow("hyphen U+2010") << int(store::Rufnummer) << char16_t(0x2010) << false;
}

// Invisible formatting characters (bidirectional controls, zero-width characters, the byte
// order mark) in a text of an old row refuse the row, naming the character and where it is:
// the number is neither stored with them nor changed.
void TestLegacyImport::invisibleCharactersRefused()
{
    QFETCH(int, column);
    QFETCH(char16_t, character);
    QFETCH(bool, refused);
    std::vector<JetCell> odd = numbered(2);
    QString text = std::get<QString>(odd[size_t(column)]);
    text.insert(3, QChar(character));
    // Inserting made the duration nine characters long. Dropping the last brings it back to the
    // eight of its column, so that the row is refused for the character and not for its length.
    if (column == store::Dauer)
        text.chop(1);
    odd[size_t(column)] = text;
    const QString old = path(QStringLiteral("Alt.mdb"));
    test::JetWriteOptions options;
    // Jet 4 stores text as Unicode, so it can hold characters that have no place in a Jet 3 code
    // page.
    options.version = 4;
    QVERIFY(test::writeJet(old, {test::callTableSpec({numbered(1), odd})}, options));
    const QString target = path(QStringLiteral("Neu.mdb"));
    auto outcome = importing::convertToNewDatabase(old, target);
    QVERIFY_OK(outcome);
    if (!refused) {
        QCOMPARE(outcome->stored, 2);
        // value(1) is the second row, the one with the inserted character, which must come back
        // unchanged.
        QCOMPARE(test::querySql(target, QStringLiteral("SELECT Rufnummer FROM \"Gesprächsdaten\" "
                                                       "ORDER BY rowid"))
                     .value(1),
                 std::get<QString>(odd[store::Rufnummer]));
        return;
    }
    QCOMPARE(outcome->stored, 1);
    QCOMPARE(int(outcome->refused.size()), 1);
    QCOMPARE(outcome->refused[0].row, 2);
    const QString& reason = outcome->refused[0].reason;
    QVERIFY2(reason.contains(store::callFields()[size_t(column)].Name), qPrintable(reason));
    // Four upper-case hexadecimal digits, as the reason writes them: 0x200b becomes 200B.
    const QString code = QString::number(unsigned(character), 16).toUpper().rightJustified(4, u'0');
    QVERIFY2(reason.contains(QStringLiteral("U+") + code), qPrintable(reason));
    // A bidirectional control inside the message would reorder the text around it on screen, so
    // the reason may give only its code.
    QVERIFY2(!reason.contains(QChar(character)), "the reason shows the character itself");
}

void TestLegacyImport::zeroDatesWarned_data()
{
    QTest::addColumn<QList<double>>("dates"); // NaN: no date
    QTest::addColumn<bool>("warned");
    const double none = std::nan("");
    // All of these fall on the zero date. In Jet's count a negative number still has its time in
    // the fraction, so -0.25 is 06:00 on 30.12.1899. The row without a date does not prevent the
    // warning.
    QTest::newRow("every date 30.12.1899") << QList<double>{0, 0.5, -0.25, none} << true;
    QTest::newRow("a single call on 30.12.1899") << QList<double>{0.75} << true;
    // A single real date is enough to keep the warning away, however many zero dates stand beside
    // it.
    QTest::newRow("one other date") << QList<double>{0, 0, days(1998, 1, 2)} << false;
    QTest::newRow("no dates at all") << QList<double>{none, none} << false;
}

// Dates that are all the engine's zero date (as a damaged table definition gives) are stored,
// with a warning that they look wrong.
void TestLegacyImport::zeroDatesWarned()
{
    QFETCH(QList<double>, dates);
    QFETCH(bool, warned);
    std::vector<std::vector<JetCell>> rows;
    for (double date : dates) {
        rows.push_back(call(date, 1, 100));
        // NaN only marks the missing date in the test data. Written as it is, it would have the
        // row refused, as row 8 of convertsEveryRowExactly shows, whereas an empty cell is stored
        // as NULL.
        if (std::isnan(date))
            rows.back()[store::Datum] = JetCell{};
    }
    const QString old = path(QStringLiteral("Alt.mdb"));
    QVERIFY(test::writeJet3(old, {test::callTableSpec(rows)}));
    auto outcome = importing::convertToNewDatabase(old, path(QStringLiteral("Neu.mdb")));
    QVERIFY_OK(outcome);
    QCOMPARE(outcome->stored, int(dates.size()));
    const QString notes = outcome->notes.join(u'\n');
    QCOMPARE(notes.contains(QStringLiteral("30.12.1899")), warned);
    QCOMPARE(outcome->notes.size(), warned ? 1 : 0);
}

void TestLegacyImport::failedWriteLeavesNoFile_data()
{
    // "full" puts a file system of 1 MiB under the target folder and is skipped where it cannot be
    // mounted; "limit" sets a file size limit of 1 MiB instead.
    QTest::addColumn<QString>("how");
    QTest::newRow("full file system") << "full";
    QTest::newRow("file size limit") << "limit";
}

// A conversion that cannot be written to its end (a full disk) leaves none of the files it
// made: neither the new database nor its journal.
void TestLegacyImport::failedWriteLeavesNoFile()
{
    QFETCH(QString, how);
    const QString old = path(QStringLiteral("Gross.mdb"));
    auto table = test::callTableSpec({});
    // Enough rows to pass 1 MiB with certainty: the texts alone take 10 + 5 + 8 + 10 = 33 bytes a
    // row, close to 2 MB for 60000 rows. The callback makes each row when it is written, so they
    // are not all held in memory here.
    table.generatedRows = 60000;
    table.generate = [](std::int64_t i, std::vector<JetCell>& cells) { cells = numbered(int(i)); };
    QVERIFY(test::writeJet3(old, {table}));

    // The target gets a folder of its own, while the large old file is already written in the
    // folder above. Neither the small file system nor the limit can therefore spoil the source,
    // and the folder can be expected to be empty at the end.
    QDir folder(path(QStringLiteral("klein")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    // Both are declared outside the branches because they have to last until the conversion is
    // over.
    test::SmallDisk disk;
    test::FileSizeLimit limit;
    if (how == u"full") {
        if (Status s = disk.mount(folder.path(), 1024 * 1024); !s)
            QSKIP(qPrintable(s.error()));
    } else {
        QVERIFY_OK(limit.set(1024 * 1024));
    }
    const QString target = folder.filePath(QStringLiteral("Neu.mdb"));
    auto outcome = importing::convertToNewDatabase(old, target);
    // Lifted before the checks, so that it no longer applies to what the test run itself writes.
    limit.clear();
    QVERIFY(!outcome);
    QVERIFY2(outcome.error().contains(QStringLiteral("nicht gespeichert")),
             qPrintable(outcome.error()));
    // Hidden entries are listed too, so a leftover under a name beginning with a dot would also be
    // found.
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// A database that refuses one row late in a large file (here a constraint another program put
// on its table) keeps none of the rows before it.
void TestLegacyImport::refusedByTheDatabaseStoresNothing()
{
    std::vector<std::vector<JetCell>> rows;
    // The amount is i itself, so exactly one row, the 2201st, has the amount 2200 that the
    // constraint below forbids. Progress is reported per thousand rows, so two full thousands come
    // before it and would remain if the import committed in such portions.
    for (int i = 0; i < 2500; ++i)
        rows.push_back(call(days(1999, 1, 1) + i % 365, 1 + i % 8, i));
    const QString old = path(QStringLiteral("Gross.mdb"));
    QVERIFY(test::writeJet3(old, {test::callTableSpec(rows)}));
    const QString db = path(QStringLiteral("Streng.mdb"));
    test::execSql(db, QStringLiteral("CREATE TABLE \"Gesprächsdaten\" (\"Datum\" DATETIME, "
                                     "\"Uhrzeit\" VARCHAR(5), \"Dauer\" VARCHAR(8), \"Nst\" "
                                     "SMALLINT, \"Rufnummer\" VARCHAR(20), \"Einheiten\" SMALLINT, "
                                     "\"Betrag\" CURRENCY CHECK (\"Betrag\" <> 2200))"));
    store::Maske maske(db);
    QVERIFY(maske.load());
    auto outcome = importing::importCalls(old, maske);
    // A row the import itself finds wrong is listed and passed over; a row the database turns down
    // makes the whole import fail.
    QVERIFY(!outcome);
    QVERIFY2(outcome.error().contains(QStringLiteral("nicht gespeichert")),
             qPrintable(outcome.error()));
    QCOMPARE(test::querySql(db, QStringLiteral("SELECT count(*) FROM \"Gesprächsdaten\"")),
             QStringList{"0"});
}

void TestLegacyImport::progressForLargeFiles()
{
    std::vector<std::vector<JetCell>> rows;
    for (int i = 0; i < 2500; ++i)
        rows.push_back(call(days(1999, 1, 1) + i % 365, 1 + i % 8, i));
    const QString old = path(QStringLiteral("Gross.mdb"));
    QVERIFY(test::writeJet3(old, {test::callTableSpec(rows)}));
    QList<int> seen;
    auto outcome = importing::convertToNewDatabase(old, path(QStringLiteral("Neu.mdb")),
                                                   [&](int done, int total) {
                                                       // A failing QCOMPARE marks the test as failed but
                                                       // returns only from this lambda, so the conversion
                                                       // still runs to its end.
                                                       QCOMPARE(total, 2500);
                                                       seen << done;
                                                   });
    QVERIFY2(outcome, qPrintable(outcome.error()));
    QCOMPARE(outcome->stored, 2500);
    // Progress comes after every thousand rows and once more at the end: 2500 rows give three
    // calls, the last with the full count.
    QCOMPARE(seen, QList<int>({1000, 2000, 2500}));
}

void TestLegacyImport::refusedFilesCreateNothing_data()
{
    // The kind says how the file is spoilt before the conversion; the message is a part of the
    // error expected for it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("no call table") << "nwind"
                                   << "keine Tabelle \"Gesprächsdaten\"";
    QTest::newRow("encrypted") << "encrypted"
                               << "verschlüsselt";
    QTest::newRow("a data page lost") << "damaged"
                                      << "beschädigt";
    QTest::newRow("the table's page map broken") << "map"
                                                 << "beschädigt";
    QTest::newRow("other column types") << "types"
                                        << "Betrag ist vom Typ Long Integer";
}

// A file that cannot be taken over whole leaves no new database behind.
void TestLegacyImport::refusedFilesCreateNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QString old = path(QStringLiteral("Alt.mdb"));
    std::vector<std::vector<JetCell>> rows;
    for (int i = 0; i < 200; ++i)
        rows.push_back(call(days(1999, 1, 1), 1, i));
    auto table = test::callTableSpec(rows);
    test::JetWriteOptions options;
    if (kind == u"nwind") {
        old = nwindPath();
        if (!QFile::exists(old))
            QSKIP(qPrintable(old + QStringLiteral(" is missing")));
    } else {
        if (kind == u"encrypted")
            options.encryptionKey = 0x1234abcd;
        // Column 6 is Betrag. Only its declared type is changed, and the error must name that type
        // as Long Integer.
        if (kind == u"types")
            table.columns[6].type = 4;
        test::JetLayout layout;
        QVERIFY(test::writeJet3(old, {table}, options, &layout));
        // The spoiling is done on the finished file. f closes at the end of this branch, so the
        // changed bytes are on disk before the conversion opens it.
        QFile f(old);
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (kind == u"damaged") {
            // Pages are numbered from 0, so the last one begins at (pageCount - 1) * kJetPageSize.
            // The whole page is overwritten, and the rows on it with it.
            f.seek(qint64(layout.pageCount - 1) * test::kJetPageSize);
            f.write(QByteArray(test::kJetPageSize, '\0'));
        }
        // libmdb would follow the broken pointer out of its buffers and end the program.
        if (kind == u"map") {
            // One byte is enough: it lies in the page of the only table written, whose number the
            // writer reported in layout.
            f.seek(qint64(layout.tablePages[0]) * test::kJetPageSize + 35);
            f.write("\xff", 1);
        }
    }
    const QString target = path(QStringLiteral("Neu.mdb"));
    auto outcome = importing::convertToNewDatabase(old, target);
    QVERIFY(!outcome);
    QVERIFY2(outcome.error().contains(message), qPrintable(outcome.error()));
    QVERIFY(!QFile::exists(target));
}

// A target that exists is refused whatever it contains; here it is a text and no database.
void TestLegacyImport::existingTargetUntouched()
{
    const QString old = path(QStringLiteral("Alt.mdb"));
    QVERIFY(test::writeJet3(old, {test::callTableSpec({call(days(1998, 1, 2), 1, 100)})}));
    const QString target = path(QStringLiteral("Alt-neu.mdb"));
    {
        // The scope closes the file, so its text is on disk before the conversion looks at it.
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("mein Brief");
    }
    auto outcome = importing::convertToNewDatabase(old, target);
    QVERIFY(!outcome);
    QVERIFY2(outcome.error().contains(QStringLiteral("nicht überschrieben")),
             qPrintable(outcome.error()));
    // The content is read back because a file that was emptied or replaced would still exist.
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("mein Brief"));
}

// The old and the new database both end in .mdb, so the kind has to come from the content. A path
// without a file is a kind of its own and not an error.
void TestLegacyImport::fileKinds()
{
    const QString jet = path(QStringLiteral("Alt.mdb"));
    QVERIFY(test::writeJet3(jet, {test::callTableSpec({})}));
    const QString sqlite = test::makeCallDatabase(path(QStringLiteral("Neu.mdb")));
    QCOMPARE(importing::fileKind(jet), importing::FileKind::Jet);
    QCOMPARE(importing::fileKind(sqlite), importing::FileKind::Sqlite);
    QCOMPARE(importing::fileKind(path(QStringLiteral("fehlt.mdb"))), importing::FileKind::Missing);
}

// Runs without a GUI application object, so these tests need no display.
QTEST_GUILESS_MAIN(TestLegacyImport)
#include "tst_legacyimport.moc"
