/*
 * Checks the names given to extensions and phone numbers: saving them to a database file and
 * reading them back, finding the name for a dialled number, checking entries, and exporting and
 * importing the phone book as CSV. Most tests build their expected PhoneBook with book() and
 * compare it as a whole with what the code under test returns. The database tests each work on a
 * file of their own in one shared temporary folder. The CSV tests stay in memory and tie export
 * and import together: what one writes, the other has to read back as the same book.
 */
#include "store/CsvCell.h"
#include "store/Names.h"
#include "store/Sqlite.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;
using store::PhoneBook;

namespace {

// Goes through PhoneBook::set, so the entries pass the same checks as entered ones. An entry that
// is refused ends the run with qFatal, since a test with a wrong expected book would prove
// nothing.
PhoneBook book(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    PhoneBook b;
    for (const auto& [number, name] : entries)
        if (Status s = b.set(QString::fromUtf8(number), QString::fromUtf8(name)); !s)
            qFatal("%s", qPrintable(s.error()));
    return b;
}

} // namespace

class TestNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test and each data row. If the temporary folder could not be
    // made, the test fails here and its body is not run.
    void init() { QVERIFY(m_dir.isValid()); }
    void roundTripThroughDatabase();
    void databaseWithoutTablesHasNoNames();
    void readOnlyDatabaseShowsNoNamesAndRefusesToSave();
    void foreignRowsAreRefusedWithReason();
    void longestPrefixNamesTheCall_data();
    void longestPrefixNamesTheCall();
    void entriesAreChecked_data();
    void entriesAreChecked();
    void csvRoundTrip();
    void csvGuardsFormulasAndRoundTrips_data();
    void csvGuardsFormulasAndRoundTrips();
    void formulaGuardComesOffAgain_data();
    void formulaGuardComesOffAgain();
    void mergeAddsAndRenames();
    void csvRefusesWholeFileOnBadLine_data();
    void csvRefusesWholeFileOnBadLine();
    void shortening_data();
    void shortening();

private:
    // The folder is shared by all tests of the run, so each test has to pick file names that no
    // other one uses.
    QString path(const QString& name) { return m_dir.filePath(name); }
    // Deletes the folder and the files in it when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestNames::roundTripThroughDatabase()
{
    const QString file = test::makeCallDatabase(path("rt.mdb"));
    store::ExtensionNames names;
    // Only extensions 1 and 8 get a name. Extension 2 stays without one for the label check below.
    names.setName(1, "Buchhaltung");
    names.setName(8, "Frau Weber");
    const PhoneBook entries =
        book({{"0891234567", "Fa. Huber"}, {"0049", "Ausland"}, {"0180", "Service-Nummern"}});
    {
        // The inner block closes this connection before readNames opens the file by its path.
        auto db = store::sql::Connection::open(file);
        QVERIFY_OK(db);
        QVERIFY_OK(store::writeExtensionNames(*db, names));
        QVERIFY_OK(store::writePhoneBook(*db, entries));
    }
    auto read = store::readNames(file);
    QVERIFY_OK(read);
    QCOMPARE(read->extensions, names);
    // A label is the number followed by the name, or the number alone where no name is set.
    QCOMPARE(read->extensions.label(8), QStringLiteral("8 Frau Weber"));
    QCOMPARE(read->extensions.label(2), QStringLiteral("2"));
    QCOMPARE(read->phoneBook, entries);

    // A second save replaces the first: a name cleared is gone, not kept from before.
    names.setName(1, QString());
    {
        auto db = store::sql::Connection::open(file);
        QVERIFY_OK(db);
        QVERIFY_OK(store::writeExtensionNames(*db, names));
        // Saving an empty book has to remove the entries of the first save, not skip the write
        // because there is nothing to store.
        QVERIFY_OK(store::writePhoneBook(*db, PhoneBook()));
    }
    read = store::readNames(file);
    QVERIFY_OK(read);
    QCOMPARE(read->extensions.name(1), QString());
    QCOMPARE(read->extensions.name(8), QStringLiteral("Frau Weber"));
    QVERIFY(read->phoneBook.empty());
    // The call table is left as it was.
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"0"});
}

void TestNames::databaseWithoutTablesHasNoNames()
{
    const QString file = test::makeCallDatabase(path("old.mdb"));
    // Missing name tables count as no names, so a call database that never had any can still be
    // read without an error.
    auto read = store::readNames(file);
    QVERIFY_OK(read);
    QVERIFY(read->extensions.empty());
    QVERIFY(read->phoneBook.empty());
    // Reading makes no table.
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM sqlite_master WHERE name IN "
                                  "('Nebenstellennamen', 'Telefonbuch')"),
             QStringList{"0"});
}

void TestNames::readOnlyDatabaseShowsNoNamesAndRefusesToSave()
{
    const QString file = test::makeCallDatabase(path("ro.mdb"));
    // Leaves the owner only the right to read, so that saving has to fail whichever mode the
    // connection asks for.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    auto read = store::readNames(file);
    QVERIFY_OK(read);
    QVERIFY(read->extensions.empty());

    store::ExtensionNames names;
    names.setName(3, "Lager");
    // Opening works in both modes: SQLite falls back to reading only when a file asked for with
    // ReadWrite is write-protected. The refusal therefore has to come from the save itself.
    for (auto mode : {store::sql::OpenMode::ReadWrite, store::sql::OpenMode::ReadOnly}) {
        auto db = store::sql::Connection::open(file, mode);
        QVERIFY_OK(db);
        const Status saved = store::writeExtensionNames(*db, names);
        QVERIFY(!saved);
        // The whole message is compared, so the user learns what was not saved, which file it
        // concerns and why.
        QCOMPARE(saved.error(), QStringLiteral("Die Namen der Nebenstellen können nicht "
                                               "gespeichert werden: Die Datenbank \"%1\" ist "
                                               "schreibgeschützt.")
                                    .arg(file));
        QVERIFY(!store::writePhoneBook(*db, book({{"089", "München"}})));
    }
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    // The refused saves must not leave a table behind, not even an empty one.
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM sqlite_master WHERE name IN "
                                  "('Nebenstellennamen', 'Telefonbuch')"),
             QStringList{"0"});
}

void TestNames::foreignRowsAreRefusedWithReason()
{
    const QString file = test::makeCallDatabase(path("foreign.mdb"));
    // The table is well formed but names an extension 9, which has to be refused. The message must
    // tell the number, so that the row can be found.
    test::execSql(file, "CREATE TABLE \"Nebenstellennamen\" (Nst INTEGER PRIMARY KEY, Name TEXT);"
                        "INSERT INTO \"Nebenstellennamen\" VALUES (9, 'Keller')");
    auto read = store::readNames(file);
    QVERIFY(!read);
    QVERIFY2(read.error().contains("Nebenstelle \"9\""), qPrintable(read.error()));

    const QString other = test::makeCallDatabase(path("foreign2.mdb"));
    // An entry with an empty name is refused on reading too, not passed over.
    test::execSql(other, "CREATE TABLE \"Telefonbuch\" (Rufnummer TEXT, Name TEXT);"
                         "INSERT INTO \"Telefonbuch\" VALUES ('089', '')");
    read = store::readNames(other);
    QVERIFY(!read);
    QVERIFY2(read.error().contains("Telefonbuch"), qPrintable(read.error()));

    // A table of another program may hold a number twice, once with separators: the later
    // row names it.
    const QString twice = test::makeCallDatabase(path("foreign3.mdb"));
    test::execSql(twice, "CREATE TABLE \"Telefonbuch\" (Rufnummer TEXT, Name TEXT);"
                         "INSERT INTO \"Telefonbuch\" VALUES ('089', 'A'), ('0180', 'Service'), "
                         "('0 89', 'B')");
    // Without its separator "0 89" is "089", so B replaces A although another row stands between
    // them. The CSV import is stricter and refuses a repeated number.
    read = store::readNames(twice);
    QVERIFY_OK(read);
    QCOMPARE(read->phoneBook, book({{"0180", "Service"}, {"089", "B"}}));
}

void TestNames::longestPrefixNamesTheCall_data()
{
    // hidden: how many last digits the list hides; a name shows only where its entry is no
    // longer than what stays in sight.
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("hidden");
    QTest::addColumn<QString>("name");
    const auto row = [](const char* tag, const char* number, int hidden, const char* name) {
        QTest::newRow(tag) << QString::fromUtf8(number) << hidden << QString::fromUtf8(name);
    };
    // The rows from here on are looked up in the five entries of the test below: 0891234567, 089,
    // 00, 0041 and 0180.
    row("exact number beats its prefixes", "0891234567", 0, "Fa. Huber");
    row("longer number, same entry", "08912345678", 0, "Fa. Huber");
    // The last digit differs from the ten-digit entry, so only the three digits 089 still match.
    row("falls back to the area code", "0891234568", 0, "München");
    row("shorter than the entry", "089123456", 0, "München");
    row("foreign prefix", "00431234", 0, "Ausland");
    // Both 00 and 0041 match, and the longer one wins.
    row("longer foreign prefix", "00411234", 0, "Schweiz");
    row("entry itself", "0180", 0, "Service-Nummern");
    // An entry has to be matched in full: "018" is only the start of 0180.
    row("prefix of an entry only", "018", 0, "");
    row("no entry", "030123", 0, "");
    row("empty number", "", 0, "");
    // Matching starts at the first digit, so an entry found further inside the number does not
    // count.
    row("entry in the middle is no match", "10891234567", 0, "");
    // Ten digits less three leave seven in sight. The ten-digit entry is longer than that and
    // stays unnamed, while 089 with its three digits fits.
    row("hidden digits: the whole number's name is not told", "0891234567", 3, "München");
    // Eleven digits less one leave ten, exactly the length of the entry, which is still allowed.
    row("hidden digits: entry exactly as long as what shows", "08912345678", 1, "Fa. Huber");
    row("hidden digits: a prefix entry still names the call", "00411234", 4, "Schweiz");
    // Three digits stay in sight, one fewer than the entry 0180 has.
    row("hidden digits: the prefix entry itself cut", "0180", 1, "");
    // Hiding more digits than the number has leaves nothing in sight, so no entry can fit. The
    // length left must not wrap below zero.
    row("every digit hidden", "0891234567", 20, "");
}

void TestNames::longestPrefixNamesTheCall()
{
    QFETCH(QString, number);
    QFETCH(int, hidden);
    QFETCH(QString, name);
    const PhoneBook b = book({{"0891234567", "Fa. Huber"},
                              {"089", "München"},
                              {"00", "Ausland"},
                              {"0041", "Schweiz"},
                              {"0180", "Service-Nummern"}});
    QCOMPARE(b.shownName(number, hidden), name);
    // nameFor takes no count of hidden digits, so it can agree with shownName only where nothing
    // is hidden.
    if (hidden == 0)
        QCOMPARE(b.nameFor(number), name);
}

void TestNames::entriesAreChecked_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored"); // empty: refused
    // Spaces, slash and hyphen are dropped before the number is stored.
    QTest::newRow("separators dropped") << "089 / 123-45"
                                        << "Büro"
                                        << "08912345";
    QTest::newRow("star and hash") << "*31#"
                                   << "Dienst"
                                   << "*31#";
    QTest::newRow("letters") << "089abc"
                             << "Büro"
                             << "";
    // The plus sign is not dropped like a separator: the entry is refused, so that the number is
    // not stored with another meaning.
    QTest::newRow("plus sign") << "+4989"
                               << "Büro"
                               << "";
    QTest::newRow("blank number") << "  "
                                  << "Büro"
                                  << "";
    // This row and the next mark the limit: 20 digits are accepted, 21 are not.
    QTest::newRow("21 digits") << "012345678901234567890"
                               << "Büro"
                               << "";
    QTest::newRow("20 digits") << "01234567890123456789"
                               << "Büro"
                               << "01234567890123456789";
    QTest::newRow("empty name") << "089"
                                << " "
                                << "";
    QTest::newRow("control character") << "089"
                                       << "Bü\tro"
                                       << "";
    QTest::newRow("41 characters") << "089" << QString(41, u'a') << "";
    // U+2066 is invisible and changes the direction in which text is shown. The escape keeps it
    // readable in the source.
    QTest::newRow("left-to-right isolate") << "089" << QStringLiteral("B\u2066üro") << "";
}

void TestNames::entriesAreChecked()
{
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, stored);
    PhoneBook b;
    const Status s = b.set(number, name);
    // The expected number also tells the outcome: an empty one means that set() has to refuse the
    // entry, give a reason and leave the book empty.
    QCOMPARE(s.ok(), !stored.isEmpty());
    if (s.ok())
        QCOMPARE(b.entries().front().number, stored);
    else
        QVERIFY(!s.error().isEmpty() && b.empty());
}

void TestNames::csvRoundTrip()
{
    const PhoneBook b = book({{"0891234567", "Huber; Söhne \"GmbH\""}, {"0049", "Ausland"}});
    const QByteArray csv = store::phoneBookCsv(b);
    QVERIFY(csv.startsWith("Rufnummer;Name\r\n"));
    // A field with a semicolon or a quote is put in quotes, and each quote inside it is doubled.
    QVERIFY(csv.contains("0891234567;\"Huber; Söhne \"\"GmbH\"\"\"\r\n"));
    auto read = store::parsePhoneBookCsv(csv);
    QVERIFY_OK(read);
    QCOMPARE(*read, b);

    // Written by a spreadsheet: a byte-order mark, LF only, blank lines, no quotes.
    read = store::parsePhoneBookCsv("\xEF\xBB\xBFrufnummer;name\n\n089;München\n0180;Service\n");
    QVERIFY_OK(read);
    // The header is accepted in lower case, and the blank line after it adds no entry and is no
    // error.
    QCOMPARE(*read, book({{"089", "München"}, {"0180", "Service"}}));

    // Saved by a spreadsheet on Windows as Windows-1252: umlauts, ß and the euro sign read as
    // meant. A file that is valid UTF-8 stays UTF-8, with or without the mark.
    read = store::parsePhoneBookCsv("Rufnummer;Name\r\n089;M\xfc"
                                    "nchen Stra\xdf"
                                    "e\r\n0900;Hotline 2\x80/min\r\n");
    QVERIFY_OK(read);
    // The bytes FC, DF and 80 do not form valid UTF-8 here, so the file is read as Windows-1252,
    // where they stand for ü, ß and the euro sign.
    QCOMPARE(*read, book({{"089", "München Straße"}, {"0900", "Hotline 2€/min"}}));
    // C3 BC is ü in UTF-8 but would be two other characters in Windows-1252. UTF-8 therefore has
    // to be tried first, as nearly any bytes can be read as Windows-1252.
    read = store::parsePhoneBookCsv("Rufnummer;Name\n089;M\xc3\xbcnchen\n");
    QVERIFY_OK(read);
    QCOMPARE(*read, book({{"089", "München"}}));
}

void TestNames::csvGuardsFormulasAndRoundTrips_data()
{
    QTest::addColumn<QString>("name");    // as entered
    QTest::addColumn<QByteArray>("cell"); // as exported
    // Two steps work on this name: an apostrophe goes in front of the equals sign, and the quotes
    // in the name then force quoting and are doubled.
    QTest::newRow("hyperlink") << "=HYPERLINK(\"http://x\")"
                               << QByteArray("\"'=HYPERLINK(\"\"http://x\"\")\"");
    QTest::newRow("plus") << "+49 Chef" << QByteArray("'+49 Chef");
    QTest::newRow("at") << "@SUM(1)" << QByteArray("'@SUM(1)");
    QTest::newRow("minus") << "-Chef" << QByteArray("'-Chef");
    // The blanks are gone once the name is in the book, so the formula sign comes first and gets
    // its guard.
    QTest::newRow("blanks around a formula") << "  =2+2  " << QByteArray("'=2+2");
    // A plain number is no formula although it starts with a minus, and it is exported without a
    // guard, also with a decimal comma.
    QTest::newRow("plain negative number") << "-5" << QByteArray("-5");
    QTest::newRow("plain decimal") << "-1,5" << QByteArray("-1,5");
    QTest::newRow("apostrophe of its own") << "'s Gasthaus" << QByteArray("'s Gasthaus");
    QTest::newRow("apostrophe alone") << "'" << QByteArray("'");
    // Nothing is added here because "-5" would not have been guarded. For the same reason the
    // import must leave this apostrophe in place.
    QTest::newRow("apostrophe before a number") << "'-5" << QByteArray("'-5");
    // A name that already looks guarded gets one more apostrophe. The import takes off exactly
    // one, and "'=Chef" comes back as it was entered.
    QTest::newRow("apostrophe before a formula") << "'=Chef" << QByteArray("''=Chef");
    QTest::newRow("two apostrophes before a formula") << "''+1" << QByteArray("'''+1");
    QTest::newRow("quotes") << "\"Chef\" Huber" << QByteArray("\"\"\"Chef\"\" Huber\"");
    QTest::newRow("separator") << "Huber; Söhne" << QByteArray("\"Huber; Söhne\"");
    // The guard goes inside the quotes, as part of the cell's text.
    QTest::newRow("formula with a separator") << "=A;B" << QByteArray("\"'=A;B\"");
    // The guard makes this cell one character longer than a name may be. The import has to take it
    // off before it checks the length, or the book could not be read back.
    QTest::newRow("formula of the longest name")
        << u'=' + QString(store::kMaxNameLength - 1, u'a')
        << "'=" + QByteArray(store::kMaxNameLength - 1, 'a');
}

// The export never hands a spreadsheet a formula, and reading the file back gives the same book.
void TestNames::csvGuardsFormulasAndRoundTrips()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, cell);
    PhoneBook b;
    QVERIFY_OK(b.set("089", name));
    const QByteArray csv = store::phoneBookCsv(b);
    QCOMPARE(csv, "Rufnummer;Name\r\n089;" + cell + "\r\n");
    auto read = store::parsePhoneBookCsv(csv);
    QVERIFY_OK(read);
    QCOMPARE(*read, b);
    // A second export must give the same bytes, or apostrophes would pile up with each round.
    QCOMPARE(store::phoneBookCsv(*read), csv);
}

void TestNames::formulaGuardComesOffAgain_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("cell");
    // Names in a phone book cannot hold control characters, so a leading tab or carriage return is
    // tested on the cell functions directly.
    QTest::newRow("tab") << QByteArray("\t=1") << QByteArray("'\t=1");
    // A carriage return also forces quotes around the cell, which a tab does not.
    QTest::newRow("carriage return") << QByteArray("\r=1") << QByteArray("\"'\r=1\"");
    QTest::newRow("equals") << QByteArray("=1") << QByteArray("'=1");
    // A minus without digits is not a number and is guarded.
    QTest::newRow("minus alone") << QByteArray("-") << QByteArray("'-");
    QTest::newRow("negative number") << QByteArray("-12") << QByteArray("-12");
    QTest::newRow("apostrophes before a formula") << QByteArray("''@x") << QByteArray("'''@x");
    QTest::newRow("apostrophe before text") << QByteArray("'x") << QByteArray("'x");
    // Only the first character counts: the blank in front keeps this from being guarded.
    QTest::newRow("blank before a formula") << QByteArray(" =1") << QByteArray(" =1");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

// One guard for every CSV the program writes; taking it off gives back each text unchanged.
void TestNames::formulaGuardComesOffAgain()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, cell);
    std::string out;
    store::appendCsvCell(out, text.toStdString());
    QCOMPARE(QByteArray::fromStdString(out), cell);
    // Takes off only the outer quotes. That is enough because no row here has a quote inside its
    // text, which would have been doubled.
    const QByteArray unquoted = cell.startsWith('"') ? cell.mid(1, cell.size() - 2) : cell;
    QCOMPARE(store::withoutFormulaGuard(QString::fromUtf8(unquoted)), QString::fromUtf8(text));
}

void TestNames::mergeAddsAndRenames()
{
    PhoneBook stored = book({{"089", "München"}, {"0180", "Service"}, {"030", "Berlin"}});
    const PhoneBook file =
        book({{"0180", "Service"}, {"030", "Stadt Berlin"}, {"0049", "Ausland"}});
    // Of the three entries in the file, 0049 is new and 030 has another name. 0180 is the same in
    // both and counts as neither.
    const PhoneBook::Merged merged = stored.merge(file);
    QCOMPARE(merged.added, 1);
    QCOMPARE(merged.renamed, 1);
    // 089 is not in the file and stays, because a merge removes nothing. The expected book is
    // filled in another order, so equality must not depend on the order of the set() calls.
    QCOMPARE(stored, book({{"0049", "Ausland"},
                           {"0180", "Service"},
                           {"030", "Stadt Berlin"},
                           {"089", "München"}}));
    // contains() asks for a whole entry. It does no prefix search, so "004" is not found through
    // 0049.
    QVERIFY(stored.contains("0049") && !stored.contains("004"));
    // The first call removes the entry and the second finds nothing left, so the order of the two
    // halves matters.
    QVERIFY(stored.remove("0180") && !stored.remove("0180"));
    QCOMPARE(stored.size(), 3);
}

void TestNames::csvRefusesWholeFileOnBadLine_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("error");
    QTest::newRow("no header") << QByteArray("089;München\n") << "Spaltenköpfe";
    QTest::newRow("three fields") << QByteArray("Rufnummer;Name\n089;München\n0180;a;b\n")
                                  << "Zeile 3: Erwartet werden zwei Felder";
    QTest::newRow("bad number") << QByteArray("Rufnummer;Name\nabc;Büro\n")
                                << "Zeile 2: Die Rufnummer \"abc\"";
    QTest::newRow("twice") << QByteArray("Rufnummer;Name\n089;A\n089;B\n")
                           << "Zeile 3: Die Rufnummer \"089\" steht schon";
    // "0 89" and "08-9" both become 089. The repeat is found on the cleaned numbers, with another
    // entry in between, and the message shows the cleaned form.
    QTest::newRow("twice once cleaned") << QByteArray("Rufnummer;Name\n0 89;A\n01;C\n08-9;B\n")
                                        << "Zeile 4: Die Rufnummer \"089\" steht schon";
    // The line has two faults, and the repeated number is the one reported.
    QTest::newRow("twice and no name") << QByteArray("Rufnummer;Name\n089;A\n089;\n")
                                       << "Zeile 3: Die Rufnummer \"089\" steht schon";
    QTest::newRow("bad line before a repeated one")
        << QByteArray("Rufnummer;Name\n089;A\n0180;\n089;B\n") << "Zeile 3: Bitte einen Namen";
    // The tab has no guard in front and stays part of the name, where it is refused as a control
    // character.
    QTest::newRow("tab before a formula") << QByteArray("Rufnummer;Name\n089;\t=1+1\n")
                                          << "Zeile 2: Der Name \"\t=1+1\" enthält Steuerzeichen";
    QTest::newRow("carriage return before a formula")
        << QByteArray("Rufnummer;Name\n089;\"\r=1+1\"\n")
        << "Zeile 2: Der Name \"\r=1+1\" enthält Steuerzeichen";
    // Without the guard the name is an equals sign and kMaxNameLength letters, one character too
    // long. The message quotes it without the apostrophe.
    QTest::newRow("guarded name too long")
        << "Rufnummer;Name\n089;'=" + QByteArray(store::kMaxNameLength, 'a') + '\n'
        << "Zeile 2: Der Name \"=aaa";
    QTest::newRow("unclosed quote") << QByteArray("Rufnummer;Name\n089;\"A\n") << "Zeile 2";
    QTest::newRow("quoted separator")
        << QByteArray("Rufnummer;Name\n089;\"A;B\"\n0180;\n") << "Zeile 3: Bitte einen Namen";
    QTest::newRow("line break in a name") << QByteArray("Rufnummer;Name\n089;\"A\nB\"\n")
                                          << "Zeile 2: Der Name \"A\nB\" enthält Steuerzeichen";
    // Names and numbers that would show other than they are: named by code, never shown.
    QTest::newRow("right-to-left override in a name")
        << QByteArray("Rufnummer;Name\n089;Chef\xE2\x80\xAE"
                      "fdp.exe\n")
        << "Zeile 2: Der Name enthält das unsichtbare Formatzeichen U+202E an Stelle 5.";
    // Places are counted from 1: after the three digits of 089 the character stands at place 4.
    // The literal is split because the 1 would otherwise be read as part of the hex escape.
    QTest::newRow("zero-width space in a number")
        << QByteArray("Rufnummer;Name\n089\xE2\x80\x8B"
                      "1;Büro\n")
        << "Zeile 2: Die Rufnummer enthält das unsichtbare Formatzeichen U+200B an Stelle 4.";
    // A byte-order mark is skipped only at the start of the file. Inside a name it is refused like
    // the other invisible characters.
    QTest::newRow("byte-order mark inside a name")
        << QByteArray("Rufnummer;Name\n089;\xEF\xBB\xBF"
                      "Büro\n")
        << "Zeile 2: Der Name enthält das unsichtbare Formatzeichen U+FEFF an Stelle 1.";
}

void TestNames::csvRefusesWholeFileOnBadLine()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, error);
    auto read = store::parsePhoneBookCsv(csv);
    // One bad line refuses the whole file, so the caller gets no book with only the good entries.
    QVERIFY(!read);
    // The table holds only the telling part of each message, so the rest of the wording may
    // change.
    QVERIFY2(read.error().contains(error), qPrintable(read.error()));
    for (char16_t invisible : {u'\u202E', u'\u200B', u'\uFEFF'})
        QVERIFY2(!read.error().contains(QChar(invisible)), qPrintable(read.error()));
}

void TestNames::shortening_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("shortened");
    QTest::newRow("off") << "0891234567" << 0 << "0891234567";
    QTest::newRow("three") << "0891234567" << 3 << "0891234xxx";
    // With five digits to hide and only three there, all three are replaced and nothing is added:
    // the length stays the same.
    QTest::newRow("more than the number has") << "110" << 5 << "xxx";
    // The hash is not a digit and does not count. The two digits before it, 3 and 4, are replaced,
    // and the hash stays at the end.
    QTest::newRow("trailing hash kept") << "0891234#" << 2 << "08912xx#";
    QTest::newRow("empty") << "" << 3 << "";
}

void TestNames::shortening()
{
    QFETCH(QString, number);
    QFETCH(int, digits);
    QFETCH(QString, shortened);
    QCOMPARE(store::shortenNumber(number, digits), shortened);
}

// Needs no display, since the names and the CSV code are tested without a window. The moc file
// belongs to the Q_OBJECT class defined above.
QTEST_GUILESS_MAIN(TestNames)
#include "tst_names.moc"
