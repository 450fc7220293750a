// When a call is private, how its mark is kept, and that a protected number never reaches the
// database whole.
#include "common/Settings.h"
#include "download/core/NewCallsModel.h"
#include "download/core/TakeOver.h"
#include "store/CallListModel.h"
#include "store/CallStore.h"
#include "store/Maske.h"
#include "store/Privacy.h"
#include "store/Tariffs.h"
#include "tests/support/Engines.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;

namespace {

// Builds one journal record as the list of texts that takeOver() and the review model receive. The
// position in the list is the meaning: tests overwrite single fields by index afterwards, for
// example 5 and 6 for units and amount, so a reordered list would quietly change what they test.
download::JournalCall call(const QString& number, const QString& time = QStringLiteral("10:00"),
                           bool privat = false)
{
    download::JournalCall c;
    c.texts = {QStringLiteral("02.01.27"), time,   QStringLiteral("00:02:00"),
               QStringLiteral("3"),        number, QStringLiteral("4"),
               QStringLiteral("0,48")};
    // The record's own private flag, independent of phone book, prefix and marks. It stays false
    // unless a test sets it, so that another rule has to make the call private.
    c.privat = privat;
    return c;
}

// One phone-book entry of a test row. It is a plain aggregate so that the data table can write
// entries as {number, privat}; the entry's name is made up from the number when the book is
// filled.
struct Entry
{
    QString number;
    bool privat;
};

} // namespace

// Qt Test carries column values as QVariant, so the vector type must be declared as a metatype
// before addColumn and QFETCH use it. The macro specialises a Qt template and therefore has to
// stand outside any namespace.
Q_DECLARE_METATYPE(std::vector<Entry>)

class TestPrivacy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_engines.start(); }
    void cleanupTestCase() { m_engines.stop(); }
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // calls, marks or rules left by another one.
    void init()
    {
        test::resetUserFolders();
        // Replacing the optional's value destroys the previous QTemporaryDir first, which removes
        // the old folder together with its database.
        m_dir.emplace();
        m_db = test::makeCallDatabase(m_dir->filePath(QStringLiteral("Data.mdb")));
    }

    void whenACallIsPrivate_data();
    void whenACallIsPrivate();
    void marksFollowTheCallThroughVacuum();
    void equalCallsAreMarkedOneByOne();
    void marksGoWithDeletedCalls();
    void protectedNumberNeverStoredWhole_data();
    void protectedNumberNeverStoredWhole();
    void phoneBookCsvKeepsThePrivateColumn();
    void listSearchDoesNotGiveAwayHiddenDigits();
    void reviewShowsHiddenNumbersShortened();
    // The rows come from the shared engine helper, and the test then asks m_engines for the
    // matching database instead of using m_db.
    void rulesOnBothEngines_data() { test::Engines::addRows(); }
    void rulesOnBothEngines();

private:
    // Started and stopped once for the whole class, unlike the directory and database below, which
    // are renewed for each row.
    test::Engines m_engines;
    std::optional<QTemporaryDir> m_dir;
    QString m_db;
};

// Each row switches on at most one reason for privacy, so a failing row names the rule that broke.
// The negative rows hold a near miss: an entry without the flag, or the prefix in the middle of
// the number.
void TestPrivacy::whenACallIsPrivate_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<std::vector<Entry>>("phoneBook");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("recordFlag");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<bool>("expected");

    const std::vector<Entry> none;
    QTest::newRow("plain business call") << "030123456" << none << "" << false << false << false;
    QTest::newRow("marked in the list") << "030123456" << none << "" << false << true << true;
    QTest::newRow("private phone-book entry")
        << "030123456" << std::vector<Entry>{{"030123456", true}} << "" << false << false << true;
    // 0301 is not the whole number but its beginning, and that is enough for the entry to match
    // 030123456.
    QTest::newRow("private phone-book prefix")
        << "030123456" << std::vector<Entry>{{"0301", true}} << "" << false << false << true;
    QTest::newRow("phone-book entry not private")
        << "030123456" << std::vector<Entry>{{"030123456", false}} << "" << false << false << false;
    // The longest entry decides: a business number inside a private prefix stays business.
    QTest::newRow("longer business entry inside a private prefix")
        << "030123456" << std::vector<Entry>{{"0301", true}, {"03012", false}} << "" << false
        << false << false;
    QTest::newRow("private-call prefix") << "*7030123456" << none << "*7" << false << false << true;
    QTest::newRow("prefix elsewhere in the number")
        << "030*7123456" << none << "*7" << false << false << false;
    QTest::newRow("record says private") << "030123456" << none << "" << true << false << true;
}

// Sets up the rules, takes over the call under test together with a neutral one, adds a mark if
// the row asks for it, and then judges both calls from a second connection. Row 0 is the call
// under test and row 1 the neutral one.
void TestPrivacy::whenACallIsPrivate()
{
    QFETCH(QString, number);
    QFETCH(std::vector<Entry>, phoneBook);
    QFETCH(QString, prefix);
    QFETCH(bool, recordFlag);
    QFETCH(bool, marked);
    QFETCH(bool, expected);

    store::Maske maske(m_db);
    QVERIFY_OK(maske.load());
    store::PhoneBook book;
    for (const Entry& e : phoneBook)
        QVERIFY_OK(book.set(e.number, QStringLiteral("Eintrag %1").arg(e.number), e.privat));
    QVERIFY_OK(store::writePhoneBook(maske.Data, book));
    QVERIFY_OK(store::writeSetting(maske.Data, store::kPrivatePrefixSetting, prefix));
    // A business call beside it, which must stay business whatever marks the other.
    auto taken = download::takeOver(
        maske, {}, {call(number, QStringLiteral("10:00"), recordFlag), call("0891")});
    QVERIFY_OK(taken);
    // Both calls must have been stored, because the checks below address them as rows 0 and 1.
    QCOMPARE(taken->stored.size(), size_t(2));

    store::CallStore calls;
    test::loadCalls(m_db, calls);
    if (marked) {
        auto changed =
            store::setPrivateMarks(maske.Data, {store::callIdentity(calls, calls.row(0))}, true);
        QVERIFY_OK(changed);
    }
    // Read back as every list and report reads it: through a connection of its own.
    store::Maske reader(m_db);
    QVERIFY_OK(reader.load());
    test::loadCalls(m_db, calls);
    // Loading the calls is not enough: this step applies phone book, prefix, record flag and marks
    // to the rows, and isPrivate() is asked only afterwards.
    QVERIFY_OK(store::markPrivateRows(reader.Data, calls));
    QCOMPARE(store::CallStore::isPrivate(calls.row(0)), expected);
    QVERIFY(!store::CallStore::isPrivate(calls.row(1)));
}

// A mark must belong to the call and not to its place in the table. The third call, 0893, is
// marked; once 0891 is gone and the file compacted it is the second row. A mark tied to the old
// rowid would be lost or land on another call.
void TestPrivacy::marksFollowTheCallThroughVacuum()
{
    store::Maske maske(m_db);
    QVERIFY_OK(maske.load());
    QVERIFY_OK(download::takeOver(
        maske, {}, {call("0891", "09:00"), call("0892", "09:10"), call("0893", "09:20")}));
    store::CallStore calls;
    test::loadCalls(m_db, calls);
    QVERIFY_OK(
        store::setPrivateMarks(maske.Data, {store::callIdentity(calls, calls.row(2))}, true));
    // Closed so that this connection can hold no lock on the file while the delete and the VACUUM,
    // which rewrites the whole database, are run by path.
    maske.Data.close();

    // Another program deletes the first call and compacts the file: the rowids move up.
    test::execSql(m_db, QStringLiteral("DELETE FROM \"Gesprächsdaten\" WHERE Rufnummer = '0891'"));
    test::execSql(m_db, QStringLiteral("VACUUM"));

    store::Maske again(m_db);
    QVERIFY_OK(again.load());
    test::loadCalls(m_db, calls);
    QCOMPARE(calls.size(), size_t(2));
    QVERIFY_OK(store::markPrivateRows(again.Data, calls));
    QCOMPARE(calls.text(calls.row(1), store::CallStore::RufnummerText), QStringLiteral("0893"));
    // 0892 moved up as well and must not have picked up the mark of its neighbour.
    QVERIFY(!store::CallStore::isPrivate(calls.row(0)));
    QVERIFY(store::CallStore::isPrivate(calls.row(1)));
}

// Two calls equal in every field share one identity, so a mark cannot say which of them it means.
// Marks therefore add up: setting the same identity twice makes both private, and each removal
// takes back one, giving 1, 2, 1, 0.
void TestPrivacy::equalCallsAreMarkedOneByOne()
{
    store::Maske maske(m_db);
    QVERIFY_OK(maske.load());
    QVERIFY_OK(download::takeOver(maske, {}, {call("0891"), call("0891")}));
    store::CallStore calls;
    test::loadCalls(m_db, calls);
    const store::CallIdentity identity = store::callIdentity(calls, calls.row(0));
    // Reloads the calls and applies the rules anew each time, so the count reflects the database
    // and not flags left in memory. A failure gives -1, which no comparison below expects, so it
    // shows up as a failed count.
    const auto privateCount = [&] {
        test::loadCalls(m_db, calls);
        if (Status s = store::markPrivateRows(maske.Data, calls); !s)
            return -1;
        return int(store::CallStore::isPrivate(calls.row(0))) +
               int(store::CallStore::isPrivate(calls.row(1)));
    };
    QVERIFY_OK(store::setPrivateMarks(maske.Data, {identity}, true));
    QCOMPARE(privateCount(), 1);
    QVERIFY_OK(store::setPrivateMarks(maske.Data, {identity}, true));
    QCOMPARE(privateCount(), 2);
    QVERIFY_OK(store::setPrivateMarks(maske.Data, {identity}, false));
    QCOMPARE(privateCount(), 1);
    QVERIFY_OK(store::setPrivateMarks(maske.Data, {identity}, false));
    QCOMPARE(privateCount(), 0);
    // Taking back the last mark has to remove its record; a leftover entry with a count of zero
    // would fail here.
    QCOMPARE(test::querySql(m_db, QStringLiteral("SELECT count(*) FROM Privatmarken")),
             QStringList{"0"});
}

// Marks are cleared by the date of their call. Of the two marked calls, 02.01.27 lies before the
// limit of 1 February 2027 and 03.02.27 after it, so one mark remains.
void TestPrivacy::marksGoWithDeletedCalls()
{
    store::Maske maske(m_db);
    QVERIFY_OK(maske.load());
    download::JournalCall later = call("0892");
    // Only the date is changed, by its column index; the remaining fields are those call() fills
    // in.
    later.texts[store::Datum] = QStringLiteral("03.02.27");
    QVERIFY_OK(download::takeOver(maske, {}, {call("0891"), later}));
    store::CallStore calls;
    test::loadCalls(m_db, calls);
    QVERIFY_OK(store::setPrivateMarks(
        maske.Data,
        {store::callIdentity(calls, calls.row(0)), store::callIdentity(calls, calls.row(1))},
        true));
    // The marks are deleted within a transaction that the caller opens and commits; the query
    // below goes by path and checks the committed state.
    QVERIFY_OK(maske.Data.BeginTrans());
    QVERIFY_OK(store::deletePrivateMarksBefore(maske.Data, QDate(2027, 2, 1)));
    QVERIFY_OK(maske.Data.CommitTrans());
    // The journal writes the date as 03.02.27, while the mark table holds it in ISO form with a
    // four-digit year.
    QCOMPARE(test::querySql(m_db, QStringLiteral("SELECT Datum FROM Privatmarken")),
             QStringList{"2027-02-03"});
}

// The number has 13 digits. With the setting at 0 the last three are still replaced, leaving ten
// digits and xxx; with 5, eight digits and five x remain. The charged row expects the same result
// when the amount has to be worked out first.
void TestPrivacy::protectedNumberNeverStoredWhole_data()
{
    QTest::addColumn<QString>("shortenSetting");
    QTest::addColumn<bool>("charged");
    QTest::addColumn<QString>("stored");
    QTest::newRow("shortening off: three digits") << "0" << false << "0301234567xxx";
    QTest::newRow("shortening by five") << "5" << false << "03012345xxxxx";
    QTest::newRow("amount from the tariffs") << "0" << true << "0301234567xxx";
}

void TestPrivacy::protectedNumberNeverStoredWhole()
{
    QFETCH(QString, shortenSetting);
    QFETCH(bool, charged);
    QFETCH(QString, stored);
    // Written before the take-over, which shortens the number while storing it; a later change
    // could not bring back or hide digits in that row.
    common::Settings::write(common::kShortenDigitsKey, shortenSetting);
    store::Maske maske(m_db);
    QVERIFY_OK(maske.load());
    // Entered with a space and a hyphen on purpose: it must still protect 0301234567890, which
    // begins with the same digits, 03012345.
    QVERIFY_OK(store::addProtectedNumber(maske.Data, QStringLiteral("0301 234-5")));
    auto protectedCall = call("0301234567890");
    if (charged) {
        // A call sent without units and amount, charged from the tariff table.
        auto tariffs = store::parseTariffCsv("Vorwahl;Preis;Takt\r\n0;0,0390;60\r\n");
        QVERIFY_OK(tariffs);
        QVERIFY_OK(store::writeTariffs(maske.Data, *tariffs));
        // Fields 5 and 6 are units and amount. With both empty the charge must come from the
        // tariff table, a path that works with the dialled number before the row is stored.
        protectedCall.texts[5].clear();
        protectedCall.texts[6].clear();
    }
    // A refused call (there is no extension 9) is named with its number shortened as well.
    download::JournalCall refused = protectedCall;
    // Copied after the fields were cleared, so the refused call differs from the protected one
    // only in its extension.
    refused.texts[store::Nst] = QStringLiteral("9");
    auto outcome = download::takeOver(maske, {}, {protectedCall, call("0891234567"), refused});
    QVERIFY_OK(outcome);
    QCOMPARE(outcome->stored.size(), size_t(2));
    QCOMPARE(outcome->rejected.size(), size_t(1));
    // Rejected calls are reported back to the caller, so their number has to be shortened on this
    // path too and not only on the way into the table.
    QCOMPARE(outcome->rejected[0].number, stored);
    // Closed before the file is examined, so that nothing is still pending in this connection when
    // the raw bytes are read.
    maske.Data.close();
    QCOMPARE(test::querySql(m_db, QStringLiteral("SELECT Rufnummer FROM \"Gesprächsdaten\" "
                                                 "ORDER BY rowid")),
             (QStringList{stored, "0891234567"}));
    // Nowhere in the file either, not even in a page freed by the transaction.
    QFile file(m_db);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A row first written whole and shortened by a later update would pass the query above, yet
    // its old bytes could remain in the file. Only shortening before the first write satisfies
    // this search.
    QVERIFY(!file.readAll().contains("0301234567890"));
}

// The flag must survive CSV and database alike. "ja" gives a private entry, while "nein" and an
// empty field both give a business one.
void TestPrivacy::phoneBookCsvKeepsThePrivateColumn()
{
    auto book = store::parsePhoneBookCsv(
        "Rufnummer;Name;Privat\r\n0301;Zuhause;ja\r\n0891;Kunde;nein\r\n0892;Lieferant;\r\n");
    QVERIFY_OK(book);
    QCOMPARE(book->size(), 3);
    QVERIFY(book->entries()[0].privat);
    QVERIFY(!book->entries()[1].privat && !book->entries()[2].privat);
    // Written and read back the same, through the database as well.
    auto again = store::parsePhoneBookCsv(store::phoneBookCsv(*book));
    QVERIFY_OK(again);
    QCOMPARE(*again, *book);
    store::Maske maske(m_db);
    QVERIFY_OK(maske.load());
    QVERIFY_OK(store::writePhoneBook(maske.Data, *book));
    auto read = store::readPhoneBook(maske.Data);
    QVERIFY_OK(read);
    QCOMPARE(*read, *book);
    // A two-column file still reads; a wrong flag is refused with its line.
    QVERIFY_OK(store::parsePhoneBookCsv("Rufnummer;Name\r\n0301;Zuhause\r\n"));
    auto bad = store::parsePhoneBookCsv("Rufnummer;Name;Privat\r\n0301;Zuhause;vielleicht\r\n");
    QVERIFY(!bad);
    QVERIFY2(bad.error().contains("Zeile 2") && bad.error().contains("vielleicht"),
             qPrintable(bad.error()));
}

// The last three digits are hidden in the list. If a search for 7890 still found the call, trying
// out endings would reveal them, so the filter must not match against the hidden part.
void TestPrivacy::listSearchDoesNotGiveAwayHiddenDigits()
{
    store::Maske maske(m_db);
    QVERIFY_OK(maske.load());
    QVERIFY_OK(download::takeOver(maske, {}, {call("0301234567890")}));
    store::CallStore calls;
    test::loadCalls(m_db, calls);
    QVERIFY_OK(
        store::setPrivateMarks(maske.Data, {store::callIdentity(calls, calls.row(0))}, true));

    store::CallListModel model;
    // No markPrivateRows() call comes before this: the model has to apply the marks itself while
    // loading.
    QVERIFY_OK(model.load(maske));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.text(0, store::Rufnummer), QStringLiteral("0301234567xxx"));
    store::CallFilter filter;
    filter.digits = store::CallFilter::digitsOf(QStringLiteral("7890"));
    model.setFilter(filter);
    QCOMPARE(model.rowCount(), 0);
}

// New calls are shortened in the review before anything is stored, so the rules are handed to the
// model directly and no database is involved.
void TestPrivacy::reviewShowsHiddenNumbersShortened()
{
    store::PrivacyRules rules;
    rules.privatePrefix = QStringLiteral("*7");
    rules.protectedNumbers = store::ProtectedNumbers({QStringLiteral("0302")});
    download::NewCallsModel review;
    review.setPrivacy(rules, 0);
    for (const char* number : {"0891234567", "0302123456", "*70303123"})
        review.append(call(number).texts);
    // 0304123456 matches neither the prefix nor the protected number; only the flag passed here
    // can hide its digits.
    review.append(call("0304123456").texts, true); // the record's own flag
    QStringList shown;
    for (int r = 0; r < review.rowCount(); ++r)
        shown << review.data(review.index(r, store::Rufnummer)).toString();
    // 0891234567 meets no rule and stays whole. The others lose three digits each: 0302 is
    // protected, *7 is the private prefix, and the last carries its own flag.
    QCOMPARE(shown, (QStringList{"0891234567", "0302123xxx", "*70303xxx", "0304123xxx"}));
    // Rules that could not be read hide every number.
    review.setPrivacy(std::nullopt, 0);
    QCOMPARE(review.data(review.index(0, store::Rufnummer)).toString(),
             QStringLiteral("0891234xxx"));
}

// Runs the rules together against each engine, to show that storing, reading and marking give the
// same result whichever database is behind the Maske.
void TestPrivacy::rulesOnBothEngines()
{
    const QString location = m_engines.fresh();
    // Without a location there is no database to open, so the row ends here without checking
    // anything.
    if (location.isEmpty())
        return;
    store::Maske maske(location);
    QVERIFY_OK(maske.load());
    store::PhoneBook book;
    QVERIFY_OK(book.set(QStringLiteral("0301"), QStringLiteral("Zuhause"), true));
    QVERIFY_OK(store::writePhoneBook(maske.Data, book));
    QVERIFY_OK(store::writeSetting(maske.Data, store::kPrivatePrefixSetting, QStringLiteral("*7")));
    auto added = store::addProtectedNumber(maske.Data, QStringLiteral("0302"));
    QVERIFY_OK(added);
    QVERIFY(*added);
    QVERIFY_OK(download::takeOver(maske, {},
                                  {call("0301555"), call("0302123456"), call("*70303"),
                                   call("0891", "11:00", true), call("0892")}));
    store::CallStore calls;
    // Read through the open connection, since the location need not be a file like the one the
    // other tests load by path.
    QVERIFY_OK(store::readCalls(maske.Data, calls));
    QCOMPARE(calls.size(), size_t(5));
    QCOMPARE(calls.text(calls.row(1), store::CallStore::RufnummerText),
             QStringLiteral("0302123xxx"));
    // 0892 meets no other rule, so its flag can come only from this mark, and must vanish when the
    // mark is taken back below.
    QVERIFY_OK(
        store::setPrivateMarks(maske.Data, {store::callIdentity(calls, calls.row(4))}, true));
    QVERIFY_OK(store::markPrivateRows(maske.Data, calls));
    QStringList flags;
    for (std::size_t i = 0; i < calls.size(); ++i)
        flags << (store::CallStore::isPrivate(calls.row(i)) ? QStringLiteral("privat")
                                                            : QStringLiteral("-"));
    // Phone book, protected (not private), prefix, record flag, marked.
    QCOMPARE(flags, (QStringList{"privat", "-", "privat", "privat", "privat"}));
    QVERIFY_OK(
        store::setPrivateMarks(maske.Data, {store::callIdentity(calls, calls.row(4))}, false));
    // The calls are not reloaded this time. markPrivateRows() must therefore also clear a flag it
    // set earlier, not merely add new ones.
    QVERIFY_OK(store::markPrivateRows(maske.Data, calls));
    QVERIFY(!store::CallStore::isPrivate(calls.row(4)));
    auto protectedNumbers = store::readProtectedNumbers(maske.Data);
    QVERIFY_OK(protectedNumbers);
    QCOMPARE(protectedNumbers->numbers(), QStringList{"0302"});
    auto read = store::readPhoneBook(maske.Data);
    QVERIFY_OK(read);
    QCOMPARE(*read, book);
}

// The tests need an event-loop application object but no display, so the main function without a
// GUI is enough.
QTEST_GUILESS_MAIN(TestPrivacy)
#include "tst_privacy.moc"
