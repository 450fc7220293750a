/*
 * Checks the call list from the stored table up to the shown cell, on small database files that
 * each test writes for itself. Most tests write rows as text, open the file with a Maske, load a
 * CallListModel from it and compare what the cells show after sorting, filtering, naming or
 * reloading. The Maske has to be loaded before the model can read from it. Others go one level
 * deeper and compare what readCalls puts into a CallStore with one reader and with several, or
 * change files by SQL and raw bytes so that some rows cannot be read. A load may report an error
 * and still list the readable rows, so error text and row count are checked separately.
 */
#include "store/CallListModel.h"
#include "store/CallStore.h"
#include "store/Maske.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <numeric>

using namespace orvan;
using store::CallListModel;
using store::CallTexts;

class TestCallList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function and again before each of its data rows.
    // Replacing the pointer deletes the previous directory with its files, so a fixed name like
    // "teile.mdb" can serve every data row of a test.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cellsAreFormatted();
    void rowsKeepTableOrder();
    void emptyTable();
    void sortsByValue_data();
    void sortsByValue();
    void sortsManyNumbersAndWideAmounts();
    void reloadKeepsOrder();
    void foreignValuesReadExactlyOrSkipTheRow_data();
    void foreignValuesReadExactlyOrSkipTheRow();
    void otherSoftwaresTypeNames();
    void damagedPageHidesOnlyItsRows();
    void namesAndShortenedNumbers();
    void readingInPartsEqualsThePlainReading_data();
    void readingInPartsEqualsThePlainReading();
    void timesAndDurationsComeBackAsStored();
    void filledBehindTheFirstRowsEqualsAWholeLoad_data();
    void filledBehindTheFirstRowsEqualsAWholeLoad();

private:
    // The calls of the file read the plain way and in parts; fails when they differ.
    static void compareReadings(const QString& file, int readers, bool inParts);
    QString load(CallListModel& model, const std::vector<CallTexts>& rows,
                 const QString& extraSql = {});
    QStringList column(const CallListModel& model, int c) const;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Counts on through the whole run, so that two loads within one test, as in
    // sortsManyNumbersAndWideAmounts, get different files.
    int m_files = 0;
};

// Writes the rows to a new file, runs the extra SQL on it and loads the model. Returns an empty
// string on success and otherwise the error, which callers compare with QString() so that a
// failure prints its reason.
QString TestCallList::load(CallListModel& model, const std::vector<CallTexts>& rows,
                           const QString& extraSql)
{
    const QString file =
        test::makeCallDatabase(m_dir->filePath(QStringLiteral("db%1.mdb").arg(++m_files)), rows);
    if (!extraSql.isEmpty())
        test::execSql(file, extraSql);
    // Gone when load returns, while the model lives on: whatever the tests read or sort afterwards
    // must not need the Maske.
    store::Maske maske(file);
    if (Status s = maske.load(); !s)
        return s.error();
    // An error here does not mean an empty model. With unreadable rows the others are listed, and
    // foreignValuesReadExactlyOrSkipTheRow checks both.
    const Status read = model.load(maske);
    return read ? QString() : read.error();
}

// One column's shown texts from top to bottom. It goes through the model's rows, so the result
// follows the current sort and leaves out what the filter hides.
QStringList TestCallList::column(const CallListModel& model, int c) const
{
    QStringList cells;
    for (int r = 0; r < model.rowCount(); ++r)
        cells << model.index(r, c).data().toString();
    return cells;
}

void TestCallList::cellsAreFormatted()
{
    CallListModel model;
    // The inputs differ from what is shown: "12,4" gets its second decimal, "0" becomes "0,00",
    // and "9002,6886" is rounded up to "9.002,69".
    QCOMPARE(load(model, {{"24.12.97", "08:15", "00:03:20", "3", "0891234567", "12", "12,4"},
                          {"01.01.05", "23:59", "00:00:01", "8", "110", "0", "0"},
                          {"02.01.05", "00:00", "00:00:01", "8", "110", "12345", "9002,6886"}}),
             QString());
    // Seven columns come from the table; the other two hold the names of extension and number,
    // whose headings namesAndShortenedNumbers checks.
    QCOMPARE(model.columnCount(), 9);
    QStringList headers;
    for (int c = 0; c < 7; ++c)
        headers << model.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers,
             QStringList({"Datum", "Uhrzeit", "Dauer", "Tln", "Rufnummer", "Einheiten", "Betrag"}));
    QStringList first;
    for (int c = 0; c < 7; ++c)
        first << model.index(0, c).data().toString();
    QCOMPARE(first,
             QStringList({"24.12.97", "08:15", "00:03:20", "3", "0891234567", "12", "12,40"}));
    QCOMPARE(model.index(1, 6).data().toString(), QStringLiteral("0,00"));
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("01.01.05"));
    // Counts and amounts with a dot between thousands, standing right, headings too.
    QCOMPARE(model.index(2, 5).data().toString(), QStringLiteral("12.345"));
    QCOMPARE(model.index(2, 6).data().toString(), QStringLiteral("9.002,69"));
    for (int c = 0; c < model.columnCount(); ++c) {
        // Only Einheiten (5) and Betrag (6) stand right. The mask below drops the vertical part of
        // the alignment, which may be anything.
        const Qt::Alignment side = c == 5 || c == 6 ? Qt::AlignRight : Qt::AlignLeft;
        QCOMPARE(Qt::Alignment(model.index(0, c).data(Qt::TextAlignmentRole).toInt()) &
                     Qt::AlignHorizontal_Mask,
                 side);
        QCOMPARE(Qt::Alignment(model.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt()) &
                     Qt::AlignHorizontal_Mask,
                 side);
    }
}

// The rows are in order neither by date nor by number, so any sorting the model did unasked would
// show.
void TestCallList::rowsKeepTableOrder()
{
    CallListModel model;
    QCOMPARE(load(model, {{"03.01.98", "", "", "1", "c", "", ""},
                          {"28.12.97", "", "", "2", "a", "", ""},
                          {"01.01.98", "", "", "3", "b", "", ""}}),
             QString());
    QCOMPARE(column(model, 4), QStringList({"c", "a", "b"}));
    // The two-digit year 97 is read as 1997.
    QCOMPARE(*model.date(1), QDate(1997, 12, 28));
}

void TestCallList::emptyTable()
{
    CallListModel model;
    QCOMPARE(load(model, {}), QString());
    QCOMPARE(model.rowCount(), 0);
}

void TestCallList::sortsByValue_data()
{
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<QStringList>("ascending"); // the sorted column's cells
    // Compared as text, "01.12.97" would come before "02.01.97". The empty date comes before all
    // others.
    QTest::newRow("Datum by date, not by the day's digits")
        << 0 << QStringList({"", "02.01.97", "01.12.97", "05.03.98"});
    // As text "7:05" would come last, after "23:59".
    QTest::newRow("Uhrzeit by time") << 1 << QStringList({"7:05", "08:15", "10:00", "23:59"});
    // As text "0:00:09" would come last, since a colon sorts after the digit 0.
    QTest::newRow("Dauer by time")
        << 2 << QStringList({"0:00:09", "00:00:10", "00:03:20", "01:00:00"});
    QTest::newRow("Tln numerically") << 3 << QStringList({"", "2", "3", "8"});
    // By value the order would be 9, 10, 110, 891; as text "0891" leads and "9" ends the list.
    QTest::newRow("Rufnummer as text") << 4 << QStringList({"0891", "10", "110", "9"});
    QTest::newRow("Einheiten: 9 before 10") << 5 << QStringList({"", "9", "10", "100"});
    QTest::newRow("Betrag numerically") << 6 << QStringList({"-1,00", "0,44", "9,00", "10,00"});
}

// Sorts the same four calls by the column of the data row, ascending and then descending, and
// compares that column's cells.
void TestCallList::sortsByValue()
{
    QFETCH(int, sortColumn);
    QFETCH(QStringList, ascending);
    CallListModel model;
    QCOMPARE(load(model, {{"05.03.98", "23:59", "01:00:00", "8", "9", "100", "10"},
                          {"01.12.97", "08:15", "00:00:10", "2", "110", "9", "0,44"},
                          {"", "10:00", "00:03:20", "", "10", "", "-1"},
                          {"02.01.97", "7:05", "0:00:09", "3", "0891", "10", "9"}}),
             QString());
    model.sort(sortColumn, Qt::AscendingOrder);
    QCOMPARE(column(model, sortColumn), ascending);
    model.sort(sortColumn, Qt::DescendingOrder);
    // Descending is the exact mirror of ascending, so an empty cell moves from the first place to
    // the last.
    std::reverse(ascending.begin(), ascending.end());
    QCOMPARE(column(model, sortColumn), ascending);
}

void TestCallList::sortsManyNumbersAndWideAmounts()
{
    // Enough numbers that they are ordered in rounds of several bytes: long shared beginnings,
    // every length, signs and umlauts, and repeats, which keep the table's order (Einheiten
    // counts the rows).
    const QStringList stems = {
        "0891234567", "08912345678901234567", "+49891", "*31#", "ä0", "0", "", "0891234567"};
    std::vector<CallTexts> rows;
    QStringList numbers;
    for (int i = 0; i < 120; ++i) {
        const QString& stem = stems[i % stems.size()];
        // Every third number is a whole stem, the others are a stem's beginning with one digit
        // added. For i = 1 the first character of "08912345678901234567" and 1 give "01"; for i =
        // 10 "+49891" and 3 give "+498913"; for i = 20 nothing of the stem is left and the number
        // is "6"; i = 6 gives an empty one.
        const QString number = i % 3 == 0 ? stem : stem.left(i % 20) + QString::number(i % 7);
        numbers << number;
        // Einheiten holds i and so tells which row a cell came from, even among equal numbers. It
        // stays below 1000, where no dot between thousands would change the text.
        rows.push_back({"01.01.98", "", "", "1", number, QString::number(i), ""});
    }
    CallListModel model;
    QCOMPARE(load(model, rows), QString());
    std::vector<int> expected(rows.size());
    std::iota(expected.begin(), expected.end(), 0);
    // Empty numbers first, then by their bytes; equal ones in table order.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](int a, int b) { return numbers[a].toUtf8() < numbers[b].toUtf8(); });
    QStringList ascending;
    for (int i : expected)
        ascending << QString::number(i);
    model.sort(store::Rufnummer, Qt::AscendingOrder);
    QCOMPARE(column(model, store::Einheiten), ascending);
    model.sort(store::Rufnummer, Qt::DescendingOrder);
    // Here equal numbers turn round as well: descending, the later row of the table comes first.
    std::reverse(ascending.begin(), ascending.end());
    QCOMPARE(column(model, store::Einheiten), ascending);

    // Amounts further apart than 2^32 ten-thousandths (whose lower 32 bits alone would put
    // 429496,73 before 0,01).
    QCOMPARE(load(model, {{"", "", "", "", "", "1", "429496,73"},
                          {"", "", "", "", "", "2", ""},
                          {"", "", "", "", "", "3", "-1"},
                          {"", "", "", "", "", "4", "0,01"},
                          {"", "", "", "", "", "5", "429496,73"}}),
             QString());
    // 429496,73 is 4294967300 ten-thousandths, 4 more than 2^32, while 0,01 is 100, so the lower
    // 32 bits alone would compare 4 with 100. The empty amount comes before -1, and the two equal
    // ones stay in table order, 1 before 5.
    model.sort(store::Betrag, Qt::AscendingOrder);
    QCOMPARE(column(model, store::Einheiten), QStringList({"2", "3", "4", "1", "5"}));
}

void TestCallList::reloadKeepsOrder()
{
    const QString file = test::makeCallDatabase(
        m_dir->filePath("reload.mdb"),
        {{"01.01.98", "", "", "1", "", "5", ""}, {"01.01.98", "", "", "2", "", "50", ""}});
    store::Maske maske(file);
    QVERIFY(maske.load());
    CallListModel model;
    QVERIFY(model.load(maske));
    // Set once between the two loads and not repeated, so the second load has to apply it by
    // itself.
    model.sort(5, Qt::DescendingOrder);
    // The new row is last in the table and belongs in the middle of the list. Table order would
    // give 5, 50, 20, and adding it below the sorted rows 50, 5, 20.
    QVERIFY(maske.AppendCallRecord({"01.01.98", "", "", "3", "", "20", ""}));
    QVERIFY(model.load(maske));
    QCOMPARE(column(model, 5), QStringList({"50", "20", "5"}));
}

void TestCallList::foreignValuesReadExactlyOrSkipTheRow_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("reasonPart"); // empty: the row is read
    QTest::addColumn<int>("cellColumn");
    QTest::addColumn<QString>("cell"); // of the inserted row when it is read
    QTest::newRow("text in Nst") << "INSERT INTO \"Gesprächsdaten\" (Nst) VALUES ('abc')"
                                 << "Nst" << 0 << "";
    // The column's declared type decides: here a real number cannot be read, while
    // otherSoftwaresTypeNames reads 1.44 from a column declared REAL.
    QTest::newRow("real amount in a currency column")
        << "INSERT INTO \"Gesprächsdaten\" (Betrag) VALUES (1.5)"
        << "Betrag" << 0 << "";
    // The largest value in 16 bits is 65535. The row has to be skipped, not listed with a number
    // cut down to fit.
    QTest::newRow("units beyond 16 bits")
        << "INSERT INTO \"Gesprächsdaten\" (Einheiten) VALUES (70000)"
        << "Einheiten" << 0 << "";
    QTest::newRow("date as a number") << "INSERT INTO \"Gesprächsdaten\" (Datum) VALUES (2450807)"
                                      << "Datum" << 0 << "";
    // Ten characters with the full year are read too and shown with a two-digit year like all
    // other dates.
    QTest::newRow("German date text")
        << "INSERT INTO \"Gesprächsdaten\" (Datum) VALUES ('24.12.1997')"
        << "" << 0 << "24.12.97";
    QTest::newRow("long Uhrzeit shows 5 characters")
        << "INSERT INTO \"Gesprächsdaten\" (Uhrzeit) VALUES ('08:15:59')"
        << "" << 1 << "08:15";
    QTest::newRow("number in a text column")
        << "INSERT INTO \"Gesprächsdaten\" (Rufnummer) VALUES (12345)"
        << "" << 4 << "12345";
}

// Puts one odd row between good ones and checks that it is either shown exactly or left out and
// reported.
void TestCallList::foreignValuesReadExactlyOrSkipTheRow()
{
    QFETCH(QString, sql);
    QFETCH(QString, reasonPart);
    QFETCH(int, cellColumn);
    QFETCH(QString, cell);
    CallListModel model;
    const CallTexts good{"24.12.97", "08:15", "00:03:20", "3", "0891234567", "12", "1,44"};
    // The table then holds two good rows, the odd one as row 3, and a last one with only Nst = 4,
    // which proves that reading went on behind the odd row.
    const QString error =
        load(model, {good, good},
             sql + QStringLiteral("; INSERT INTO \"Gesprächsdaten\" (Nst) VALUES (4)"));
    QCOMPARE(error.isEmpty(), reasonPart.isEmpty());
    // A row that cannot be read hides nothing after it.
    QCOMPARE(column(model, 3).last(), QStringLiteral("4"));
    if (reasonPart.isEmpty()) {
        QCOMPARE(model.rowCount(), 4);
        // The odd row is number 3 in the table, hence index 2 in the model.
        QCOMPARE(model.index(2, cellColumn).data().toString(), cell);
        return;
    }
    // The message has to name both the column at fault and the row, counted from 1.
    QVERIFY2(error.contains(reasonPart) && error.contains("Zeile 3"), qPrintable(error));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.skipped().count, 1);
    // Row numbers here count from 1 in the table, not by index in the list, where the skipped row
    // has no place.
    QCOMPARE(model.skipped().rows, std::vector<std::int64_t>{3});
}

void TestCallList::otherSoftwaresTypeNames()
{
    // The same calls as other SQLite software would write them, with its own type names.
    const QString file = m_dir->filePath("fremd.mdb");
    // Created directly instead of by makeCallDatabase, so that the columns carry the plain types
    // TEXT, INTEGER and REAL.
    test::execSql(file, "CREATE TABLE \"Gesprächsdaten\" (Datum TEXT, Uhrzeit TEXT, Dauer TEXT, "
                        "Nst INTEGER, Rufnummer TEXT, Einheiten INTEGER, Betrag REAL)");
    // SQLite itself turns '5', '7' and 8.0 into integers as they enter INTEGER columns, while
    // '0,8' is no number to it and stays text in the REAL column. Rows 4 and 5 are the unreadable
    // ones: 0.00001 is less than one ten-thousandth, and 2.5 is no whole extension number.
    test::execSql(file, "INSERT INTO \"Gesprächsdaten\" VALUES "
                        "('1997-12-24', '08:15', '00:03:20', 3, '089', 12, 1.44),"
                        "('24.12.97', '08:16', '00:00:05', '5', '089', '7', '0,8'),"
                        "('2.1.1998', '08:17', '00:00:05', 8.0, '089', 2, 3),"
                        "('1998-01-02', '08:18', '00:00:05', 2, '089', 2, 0.00001),"
                        "('1998-01-02', '08:19', '00:00:05', 2.5, '089', 2, 1)");
    store::Maske maske(file);
    QVERIFY(maske.load());
    CallListModel model;
    const Status read = model.load(maske);
    QVERIFY(!read);
    // Both rows are named by number, but a reason is expected for the first only: Betrag, from row
    // 4.
    QVERIFY2(read.error().contains("2 Zeilen konnten nicht gelesen werden (Zeilen 4 und 5)") &&
                 read.error().contains("Betrag"),
             qPrintable(read.error()));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(column(model, 0), QStringList({"24.12.97", "24.12.97", "02.01.98"}));
    QCOMPARE(column(model, 3), QStringList({"3", "5", "8"}));
    QCOMPARE(column(model, 5), QStringList({"12", "7", "2"}));
    QCOMPARE(column(model, 6), QStringList({"1,44", "0,80", "3,00"}));
}

void TestCallList::namesAndShortenedNumbers()
{
    const QString file = test::makeCallDatabase(m_dir->filePath("names.mdb"),
                                                {{"01.01.98", "", "", "3", "0891234567", "", ""},
                                                 {"02.01.98", "", "", "1", "0897654321", "", ""},
                                                 {"03.01.98", "", "", "2", "030123", "", ""}});
    store::Maske maske(file);
    QVERIFY(maske.load());
    CallListModel model;
    QVERIFY(model.load(maske));
    // Extension 1 gets no name, so its cell has to stay empty.
    store::ExtensionNames names;
    names.setName(3, "Buchhaltung");
    names.setName(2, "Azubi");
    store::PhoneBook book;
    QVERIFY(book.set("089", "München"));
    QVERIFY(book.set("0891234567", "Fa. Huber"));
    // The last four characters are hidden: "0891234567" shows as "089123xxxx" and "030123" as
    // "03xxxx".
    model.setNaming(names, book, 4);
    QCOMPARE(model.headerData(store::ExtensionNameColumn, Qt::Horizontal).toString(),
             QStringLiteral("Nebenstelle"));
    QCOMPARE(model.headerData(store::PhoneBookNameColumn, Qt::Horizontal).toString(),
             QStringLiteral("Name"));
    QCOMPARE(column(model, store::Rufnummer), QStringList({"089123xxxx", "089765xxxx", "03xxxx"}));
    // A name only from what is shown: "Fa. Huber" would tell the hidden digits of 089123xxxx.
    QCOMPARE(column(model, store::PhoneBookNameColumn), QStringList({"München", "München", ""}));
    QCOMPARE(column(model, store::ExtensionNameColumn), QStringList({"Buchhaltung", "", "Azubi"}));

    // Calls without a name sort first ascending and last descending, like other empty cells.
    model.sort(store::PhoneBookNameColumn, Qt::AscendingOrder);
    QCOMPARE(column(model, store::PhoneBookNameColumn), QStringList({"", "München", "München"}));
    model.sort(store::ExtensionNameColumn, Qt::DescendingOrder);
    QCOMPARE(column(model, store::ExtensionNameColumn), QStringList({"Buchhaltung", "Azubi", ""}));

    // The filter finds calls by either name; digits only in what is shown of a number.
    store::CallFilter byName;
    // A part of the name in lower case is enough to find "München"; "AZUBI" below shows that
    // capitals do not matter either.
    byName.name = "münch";
    model.setFilter(byName);
    QCOMPARE(column(model, store::Rufnummer), QStringList({"089123xxxx", "089765xxxx"}));
    // A name the list hides finds nothing.
    byName.name = "huber";
    model.setFilter(byName);
    QCOMPARE(model.rowCount(), 0);
    byName.name = "AZUBI";
    model.setFilter(byName);
    QCOMPARE(column(model, store::Rufnummer), QStringList({"03xxxx"}));
    // "4567" is the hidden end of the first number and must find nothing, or the filter would tell
    // what the list conceals. "0891" lies within the shown "089123xxxx" and finds that call alone.
    store::CallFilter byDigits;
    byDigits.digits = "4567";
    model.setFilter(byDigits);
    QCOMPARE(model.rowCount(), 0);
    byDigits.digits = "0891";
    model.setFilter(byDigits);
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(store::CallFilter::isNameSearch("Fa. Huber") &&
            !store::CallFilter::isNameSearch("089 12"));
    // An empty filter lists all calls again. The sort by extension name stays, and the check after
    // the reload relies on it.
    model.setFilter({});

    // Kept over a reload; 0 digits shows the whole number again.
    QVERIFY(model.load(maske));
    QCOMPARE(column(model, store::ExtensionNameColumn), QStringList({"Buchhaltung", "Azubi", ""}));
    model.setNaming(names, book, 0);
    // Row 0 is Buchhaltung's call in the order still in force, hence the first number.
    QCOMPARE(model.text(0, store::Rufnummer), QStringLiteral("0891234567"));
}

void TestCallList::damagedPageHidesOnlyItsRows()
{
    const QString file = test::makeCallDatabase(m_dir->filePath("kaputt.mdb"));
    // A new page size takes effect only with the VACUUM that rebuilds the file. Small pages spread
    // the 200 rows over several leaves, so that one can be damaged and the others stay readable.
    test::execSql(file, "PRAGMA page_size = 1024; VACUUM");
    // Each call's number equals its row number, so the numbers in the list tell afterwards which
    // rows are lost.
    QString rows;
    for (int i = 1; i <= 200; ++i)
        rows += QStringLiteral("%1('1998-01-01', '10:00', '00:01:00', 1, '%2', 1, 1200)")
                    .arg(i > 1 ? QStringLiteral(", ") : QString())
                    .arg(i);
    test::execSql(file, QStringLiteral("INSERT INTO \"Gesprächsdaten\" VALUES ") + rows);
    {
        // The third leaf of the table, found through the root's cell pointers: its header spoilt.
        const int root = test::querySql(file, "SELECT rootpage FROM sqlite_master WHERE name = "
                                              "'Gesprächsdaten'")
                             .value(0)
                             .toInt();
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The comma makes the seek run before the read. SQLite numbers pages from 1, so page n
        // starts at byte (n - 1) * 1024.
        const QByteArray page = (f.seek((root - 1) * 1024), f.read(1024));
        QCOMPARE(int(page[0]), 5); // an interior page of a table
        const auto byte = [&](int at) { return int(quint8(page[at])); };
        // An interior page has a header of 12 bytes, followed by cell pointers of two bytes each,
        // high byte first. The third pointer is therefore in bytes 16 and 17.
        const int cell = byte(12 + 2 * 2) << 8 | byte(12 + 2 * 2 + 1);
        // A cell of an interior table page begins with the number of its child page, four bytes
        // with the highest first.
        const int leaf =
            byte(cell) << 24 | byte(cell + 1) << 16 | byte(cell + 2) << 8 | byte(cell + 3);
        QVERIFY(f.seek((leaf - 1) * 1024));
        // Overwrites the leaf's whole header of 8 bytes, starting with the page type, for which
        // 0xff is no valid value. The file closes at the end of this block, so the bytes are
        // written before the Maske opens it.
        f.write(QByteArray(8, '\xff'));
    }
    store::Maske maske(file);
    QVERIFY(maske.load());
    CallListModel model;
    const Status read = model.load(maske);
    QVERIFY(!read);
    QVERIFY2(read.error().contains("beschädigt"), qPrintable(read.error()));
    const store::SkippedRows& skipped = model.skipped();
    // At least one row is lost, but no more than a single leaf can hold. Together with the listed
    // ones they make up all 200, so none disappears unreported.
    QVERIFY(skipped.count > 0 && skipped.count < 50);
    QCOMPARE(model.rowCount() + skipped.count, 200);
    // The rows after the damaged page are listed, and the lost ones are named by number.
    const QStringList numbers = column(model, 4);
    QCOMPARE(numbers.first(), QStringLiteral("1"));
    QCOMPARE(numbers.last(), QStringLiteral("200"));
    // The first row reported lost is missing from the list and the one just before it is there, so
    // the report starts at the right row.
    QVERIFY(!numbers.contains(QString::number(skipped.rows.front())));
    QVERIFY(numbers.contains(QString::number(skipped.rows.front() - 1)));
    compareReadings(file, 3, false); // the damaged part ends in the plain reading
}

// Reads the table with one reader and with the given number, then compares rows, texts and skipped
// rows. inParts says whether the second reading is expected to have stayed in parts; the larger
// room taken by its texts is the sign of that. A failed check leaves only this function, so a
// caller's loop goes on.
void TestCallList::compareReadings(const QString& file, int readers, bool inParts)
{
    store::Maske maske(file);
    QVERIFY(maske.load());
    store::CallStore plain, parted;
    auto plainSkipped = store::readCalls(maske.Data, plain, 1);
    auto partedSkipped = store::readCalls(maske.Data, parted, readers);
    QVERIFY_OK(plainSkipped);
    QVERIFY_OK(partedSkipped);
    QCOMPARE(parted.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const store::CallStore::Row &a = plain.row(i), &b = parted.row(i);
        // The stored values are compared, not the shown cells, so a difference that formatting
        // would hide still counts. nulls is compared because a missing value is not the same as a
        // zero.
        QVERIFY2(a.amount == b.amount && a.julianDay == b.julianDay && a.seconds == b.seconds &&
                     a.nst == b.nst && a.units == b.units && a.nulls == b.nulls,
                 qPrintable(QStringLiteral("row %1").arg(i)));
        for (const auto part : {store::CallStore::UhrzeitText, store::CallStore::DauerText,
                                store::CallStore::RufnummerText})
            QCOMPARE(parted.text(b, part), plain.text(a, part));
    }
    QCOMPARE(partedSkipped->count, plainSkipped->count);
    QCOMPARE(partedSkipped->rows, plainSkipped->rows);
    QCOMPARE(partedSkipped->firstReason, plainSkipped->firstReason);
    // The parts' blocks of texts leave room between them; the plain reading packs them.
    QCOMPARE(parted.textBytes() > plain.textBytes(), inParts);
}

void TestCallList::timesAndDurationsComeBackAsStored()
{
    // The usual forms share one table; every other text keeps its own bytes.
    const QStringList clocks{"00:00",    "23:59", "08:15", "24:00", "8:15",   "08:60",
                             "08:15:59", "",      "0a:15", "08-15", "08:15 ", "Ü8:15"};
    const QStringList durations{"00:00:00", "09:59:59",  "00:03:20", "10:00:00",
                                "00:60:00", "1:02:03",   "",         "00:03",
                                "00:03:2x", "00:03:20 ", "99:59:59", "00:00:00:00"};
    const QString file = test::makeCallDatabase(m_dir->filePath("texte.mdb"));
    // The two lists are used in pairs and must be equally long. One INSERT per pair keeps the
    // table in the order of the lists.
    for (qsizetype i = 0; i < clocks.size(); ++i)
        test::execSql(file, QStringLiteral("INSERT INTO \"Gesprächsdaten\" (Uhrzeit, Dauer, "
                                           "Rufnummer) VALUES ('%1', '%2', '089')")
                                .arg(clocks[i], durations[i]));
    // One reader and three, since both ways of reading have to keep the texts.
    for (const int readers : {1, 3}) {
        store::Maske maske(file);
        QVERIFY(maske.load());
        store::CallStore calls;
        QVERIFY_OK(store::readCalls(maske.Data, calls, readers));
        QCOMPARE(qsizetype(calls.size()), clocks.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const store::CallStore::Row& row = calls.row(i);
            // The store keeps "08:15:59" whole; only the list shortens it to five characters.
            QCOMPARE(calls.text(row, store::CallStore::UhrzeitText), clocks[qsizetype(i)]);
            QCOMPARE(calls.text(row, store::CallStore::DauerText), durations[qsizetype(i)]);
            QCOMPARE(calls.text(row, store::CallStore::RufnummerText), QStringLiteral("089"));
        }
    }
}

void TestCallList::readingInPartsEqualsThePlainReading_data()
{
    QTest::addColumn<QString>("sql"); // run on 40 good calls numbered 1 to 40
    QTest::addColumn<bool>("inParts");
    QTest::newRow("gapless") << "" << true;
    // Gaps alone do not prevent reading in parts, since no skipped row has to be given a number.
    QTest::newRow("gaps between the rowids")
        << "DELETE FROM \"Gesprächsdaten\" WHERE rowid IN (1, 7, 8, 23, 40)" << true;
    // Without gaps the rowid is the row number, so the parts can report rows 5 and 30 by
    // themselves.
    QTest::newRow("unreadable rows")
        << "UPDATE \"Gesprächsdaten\" SET Nst = 'abc' WHERE rowid IN (5, 30)" << true;
    // Row numbers no longer follow the rowids: the reading in parts must not number them.
    QTest::newRow("gaps and an unreadable row")
        << "DELETE FROM \"Gesprächsdaten\" WHERE rowid = 2; UPDATE \"Gesprächsdaten\" SET "
           "Betrag = 1.5 WHERE rowid = 33"
        << false;
    // SQLite's printf repeats the character 70000 times. Both readings have to deal with such a
    // text in the same way.
    QTest::newRow("a text too long for the row")
        << "UPDATE \"Gesprächsdaten\" SET Rufnummer = printf('%.70000c', '1') WHERE rowid = 12"
        << true;
    // Rows 21 to 40 lose time, duration and amount, and rows 31 to 40 the number as well, so some
    // parts hold mostly empty values.
    QTest::newRow("empty values")
        << "UPDATE \"Gesprächsdaten\" SET Uhrzeit = NULL, Dauer = NULL, Betrag = NULL WHERE "
           "rowid > 20; UPDATE \"Gesprächsdaten\" SET Rufnummer = NULL WHERE rowid > 30"
        << true;
}

void TestCallList::readingInPartsEqualsThePlainReading()
{
    QFETCH(QString, sql);
    QFETCH(bool, inParts);
    std::vector<CallTexts> rows;
    // The day is i % 28 + 1, which gives 28 for i = 27 and 1 for i = 28. Rufnummer and Einheiten
    // carry i, so a row in the wrong place shows at once.
    for (int i = 1; i <= 40; ++i)
        rows.push_back({QStringLiteral("%1.3.98").arg(i % 28 + 1), "08:15",
                        QStringLiteral("00:0%1:20").arg(i % 10), QString::number(i % 8 + 1),
                        QStringLiteral("089%1").arg(i), QString::number(i), "1,44"});
    const QString file = test::makeCallDatabase(m_dir->filePath("teile.mdb"), rows);
    if (!sql.isEmpty())
        test::execSql(file, sql);
    // 40 calls do not divide evenly by 3 or 7, which brings in parts of unequal size.
    for (const int readers : {2, 3, 7})
        compareReadings(file, readers, inParts);
}

void TestCallList::filledBehindTheFirstRowsEqualsAWholeLoad_data()
{
    QTest::addColumn<int>("sortColumn"); // -1: none
    QTest::addColumn<bool>("sortWhileLoading");
    QTest::addColumn<bool>("filterWhileLoading");
    QTest::addColumn<bool>("waited"); // waitForLoad instead of the signal
    QTest::newRow("table order") << -1 << false << false << false;
    // The sort is set before loading starts, yet the first rows still come in table order.
    QTest::newRow("remembered sort by amount") << int(store::Betrag) << false << false << false;
    QTest::newRow("sorted by number while loading")
        << int(store::Rufnummer) << true << false << false;
    // The sort by date is set beforehand and only the filter arrives during the load.
    QTest::newRow("filtered while loading") << int(store::Datum) << false << true << false;
    QTest::newRow("waited for, sorted and filtered") << int(store::Nst) << true << true << true;
}

// A large table is listed from its first rows at once and read whole behind them: once
// complete, the list is the one a whole load gives, row by row and cell by cell, with the same
// totals and the same unreadable row; a sort or filter asked meanwhile applies to all of it.
void TestCallList::filledBehindTheFirstRowsEqualsAWholeLoad()
{
    QFETCH(int, sortColumn);
    QFETCH(bool, sortWhileLoading);
    QFETCH(bool, filterWhileLoading);
    QFETCH(bool, waited);
    std::vector<CallTexts> rows;
    // For i = 100 this gives "17.4.97", "04:40", extension 5 and "08991900". The factor 7919
    // shares no divisor with 100000, so all 3000 numbers differ, while amounts repeat every 100
    // rows and test the order of equal ones.
    for (int i = 0; i < 3000; ++i)
        rows.push_back({QStringLiteral("%1.%2.97").arg(1 + i % 28).arg(1 + i / 28 % 12),
                        QStringLiteral("%1:%2")
                            .arg(i % 24, 2, 10, QLatin1Char('0'))
                            .arg(i % 60, 2, 10, QLatin1Char('0')),
                        QStringLiteral("00:0%1:1%2").arg(i % 10).arg(i % 10),
                        QString::number(1 + i * 7 % 8),
                        QStringLiteral("089%1").arg(i * 7919 % 100000), QString::number(i % 50),
                        QStringLiteral("%1,%2").arg(i % 50).arg(i % 100)});
    const QString file = test::makeCallDatabase(m_dir->filePath(QStringLiteral("gross.mdb")), rows);
    // The unreadable row is the last, far behind the first 100, so only the complete reading comes
    // across it.
    test::execSql(file, "INSERT INTO \"Gesprächsdaten\" (Nst) VALUES ('abc')");
    store::CallFilter filter;
    filter.extensions = 0b1010'0110;
    filter.from = QDate(1997, 3, 1);

    // The reference: sort and filter are set first, then everything is read in one load.
    store::Maske wholeMaske(file);
    QVERIFY_OK(wholeMaske.load());
    CallListModel whole;
    if (sortColumn >= 0)
        whole.sort(sortColumn, Qt::DescendingOrder);
    if (filterWhileLoading)
        whole.setFilter(filter);
    const Status wholeRead = whole.load(wholeMaske);
    QVERIFY(!wholeRead); // the unreadable row

    store::Maske maske(file);
    QVERIFY_OK(maske.load());
    CallListModel model;
    model.setFirstRows(100, 2000);
    if (sortColumn >= 0 && !sortWhileLoading)
        model.sort(sortColumn, Qt::DescendingOrder);
    // Set up before the load starts, so that no signal can be missed.
    QSignalSpy finished(&model, &CallListModel::loadFinished);
    // Starting succeeds although the table has an unreadable row; its error appears only in
    // loadResult.
    QVERIFY_OK(model.startLoad(maske));
    QVERIFY(model.loading());
    // The first rows in table order, whatever the sort.
    QCOMPARE(model.rowCount(), 100);
    for (int r = 0; r < 100; ++r)
        QCOMPARE(model.text(r, store::Rufnummer), rows[size_t(r)][store::Rufnummer]);
    if (sortWhileLoading)
        model.sort(sortColumn, Qt::DescendingOrder);
    if (filterWhileLoading)
        model.setFilter(filter);
    // The filter must not touch the first rows yet: rows 0 to 55 are from January and February,
    // before its start on 1 March, and would drop out.
    QCOMPARE(model.rowCount(), 100);

    // The signal arrives through the event loop, which wait runs for up to ten seconds.
    // waitForLoad needs no event loop of the test's own.
    if (waited)
        model.waitForLoad();
    else
        QVERIFY(finished.wait(10000));
    QVERIFY(!model.loading());
    // Exactly one signal either way: when waitForLoad returns, it has been sent too.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(model.loadResult().error(), wholeRead.error());
    QCOMPARE(model.skipped().count, whole.skipped().count);
    // Keeps the comparison from passing on two lists that are both no longer than the first rows.
    QVERIFY(model.rowCount() > 100);
    QCOMPARE(model.rowCount(), whole.rowCount());
    for (int r = 0; r < whole.rowCount(); ++r)
        for (int c = 0; c < store::ListColumnCount; ++c)
            QCOMPARE(model.text(r, c), whole.text(r, c));
    QCOMPARE(model.totals().count, whole.totals().count);
    QCOMPARE(model.totals().seconds, whole.totals().seconds);
    QCOMPARE(model.totals().amount, whole.totals().amount);
    QCOMPARE(model.totals().units, whole.totals().units);
}

QTEST_GUILESS_MAIN(TestCallList)
#include "tst_calllist.moc"
