/*
 * Runs one set of store checks on several database engines, one data row for each. A test asks the
 * shared m_engines for a location, builds its calls from 64-byte lines and hands them to takeOver
 * through a Maske. Results come back partly as positions in the list that was handed over, and
 * partly from the database itself, which listedNumbers opens through a Maske of its own. The
 * engines are started once before the first test and stopped after the last, so tests share them
 * but each works in the location it got from fresh().
 */
#include "download/core/Journal.h"
#include "download/core/PbxLine.h"
#include "download/core/TakeOver.h"
#include "store/CallListModel.h"
#include "store/ExtensionIds.h"
#include "store/Maske.h"
#include "store/Names.h"
#include "tests/support/Engines.h"
#include "tests/support/PbxLines.h"
#include "tests/support/TestSupport.h"

#include <QTest>

using namespace orvan;

// What the store does the same on a database file and on a server database: the take-over and
// its bookkeeping, the exchange's names of the extensions, names and phone book, the list.
class TestTakeOverEngines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase() { m_engines.stop(); }
    // Qt Test calls the method with the _data suffix first and then runs the test once for each
    // row it added. A new test that uses m_engines needs such a partner as well.
    void journalIsStoredOnce_data() { test::Engines::addRows(); }
    void journalIsStoredOnce();
    void recordsOfASourceAreStoredOnce_data() { test::Engines::addRows(); }
    void recordsOfASourceAreStoredOnce();
    void exchangeNamesMapToExtensions_data() { test::Engines::addRows(); }
    void exchangeNamesMapToExtensions();
    void namesAndPhoneBookAreReplacedWhole_data() { test::Engines::addRows(); }
    void namesAndPhoneBookAreReplacedWhole();
    void readOnlyDatabaseStoresNothing_data() { test::Engines::addRows(); }
    void readOnlyDatabaseStoresNothing();

private:
    test::Engines m_engines;
};

void TestTakeOverEngines::initTestCase()
{
    test::resetUserFolders();
    m_engines.start();
}

namespace {

// Cuts the bytes into pieces of 64 and gives each its position as index: 320 bytes become the
// calls 0 to 4. The length must be a multiple of 64, because sliced() may not reach past the end.
// Empty input gives no calls.
std::vector<download::JournalCall> calls(const QByteArray& lines)
{
    std::vector<download::JournalCall> out;
    for (int i = 0; i * 64 < lines.size(); ++i)
        out.push_back({i, download::parsePbxLine(QByteArrayView(lines).sliced(i * 64, 64))});
    return out;
}

// The listed calls' dialled numbers, in table order.
QStringList listedNumbers(const QString& location)
{
    store::Maske maske(location);
    store::CallListModel model;
    // A failed load is returned as a list holding only the error text, so a comparison with the
    // expected numbers fails and shows the reason.
    if (Status s = maske.load(); !s)
        return {s.error()};
    if (Status s = model.load(maske); !s)
        return {s.error()};
    QStringList numbers;
    for (const store::CallStore::Row& row : model.calls().rows())
        numbers << model.calls().text(row, store::CallStore::RufnummerText);
    return numbers;
}

} // namespace

void TestTakeOverEngines::journalIsStoredOnce()
{
    const QString location = m_engines.fresh();
    // Without a location there is no database for this row, so the test ends before opening one.
    if (location.isEmpty())
        return;
    const std::vector<download::JournalCall> first = calls(test::goodLines(5));
    const download::JournalKey key(QStringLiteral("journal-a"));
    store::Maske maske(location);
    auto outcome = download::takeOver(maske, key, first);
    QVERIFY_OK(outcome);
    QCOMPARE(outcome->stored.size(), size_t(5));
    // The same lines again, with two more behind them and one of the first in between, from
    // another connection: only the two new ones are stored.
    std::vector<download::JournalCall> again = calls(test::goodLines(7));
    // The copy keeps index 2, although it stands at position 7. Of the eight calls handed over,
    // positions 5 and 6 are new; the other six are the first five lines and this copy, which makes
    // alreadyStored six long.
    again.push_back(again[2]);
    store::Maske other(location);
    auto second = download::takeOver(other, key, again);
    QVERIFY_OK(second);
    QCOMPARE(second->stored, std::vector<int>({5, 6}));
    QCOMPARE(second->alreadyStored.size(), size_t(6));
    // Another journal's lines at the same places are other calls.
    auto third = download::takeOver(other, download::JournalKey(QStringLiteral("journal-b")),
                                    calls(test::goodLine(9)));
    QVERIFY_OK(third);
    QCOMPARE(third->stored.size(), size_t(1));
    QStringList expected;
    // Five calls from the first take-over, two from the second and one from the other journal.
    // Each number is 089 and n padded to seven digits, so 9 gives 0890000009.
    for (int n : {0, 1, 2, 3, 4, 5, 6, 9})
        expected << QStringLiteral("089%1").arg(n, 7, 10, QChar(u'0'));
    QCOMPARE(listedNumbers(location), expected);
}

void TestTakeOverEngines::recordsOfASourceAreStoredOnce()
{
    const QString location = m_engines.fresh();
    if (location.isEmpty())
        return;
    // Records known by their key, two of them alike: stored as two, and once only however
    // often the file is read again.
    std::vector<download::JournalCall> records = calls(test::goodLines(3));
    // The copy is given the same key as its original further down, which makes the keys a, b, c,
    // b. Equal keys within one reading count as separate calls, so the first pass stores four; the
    // second pass finds both b's again and stores none.
    records.push_back(records[1]);
    records[0].key = "a";
    records[1].key = "b";
    records[2].key = "c";
    records[3].key = "b";
    download::JournalKey key;
    key.source = QStringLiteral("anlage");
    store::Maske maske(location);
    for (size_t expected : {size_t(4), size_t(0)}) {
        auto outcome = download::takeOver(maske, key, records);
        QVERIFY_OK(outcome);
        QCOMPARE(outcome->stored.size(), expected);
    }
    records.push_back(records[1]); // a third "b"
    auto grown = download::takeOver(maske, key, records);
    QVERIFY_OK(grown);
    // The list now holds three b's and the database two, so just one is missing. The 4 is the
    // position in the list: the record itself was copied from records[1] and still carries index
    // 1.
    QCOMPARE(grown->stored, std::vector<int>({4}));
    QCOMPARE(listedNumbers(location).size(), 5);
}

void TestTakeOverEngines::exchangeNamesMapToExtensions()
{
    const QString location = m_engines.fresh();
    if (location.isEmpty())
        return;
    auto db = store::Database::open(location, false);
    QVERIFY_OK(db);
    store::ExtensionIds ids;
    ids.setId(3, QStringLiteral("Büro"));
    ids.setId(8, QStringLiteral("SIP/201"));
    QVERIFY_OK(store::writeExtensionIds(**db, ids));
    store::ExtensionIds twice = ids;
    // Differs from the name of extension 3 only in case, which is enough to count as the same
    // name. The refused write must leave the earlier names as they were, which the reading below
    // checks.
    twice.setId(4, QStringLiteral("büro"));
    QVERIFY(!store::writeExtensionIds(**db, twice)); // one name, two extensions
    auto read = store::readExtensionIds(**db);
    QVERIFY_OK(read);
    QCOMPARE(*read, ids);

    // Records of a source name their extensions the exchange's way.
    std::vector<download::JournalCall> records = calls(test::goodLines(3));
    // Spaces around the name and another case still have to lead to extension 3. The third
    // record's name belongs to no extension, so that record alone is rejected while the other two
    // are stored.
    records[0].texts[store::Nst] = QStringLiteral(" büro ");
    records[1].texts[store::Nst] = QStringLiteral("SIP/201");
    records[2].texts[store::Nst] = QStringLiteral("Lager");
    for (size_t i = 0; i < records.size(); ++i)
        records[i].key = QByteArray::number(qulonglong(i));
    download::JournalKey key;
    key.source = QStringLiteral("anlage");
    store::Maske maske(location);
    auto outcome = download::takeOver(maske, key, records);
    QVERIFY_OK(outcome);
    QCOMPARE(outcome->stored, std::vector<int>({0, 1}));
    QCOMPARE(outcome->rejected.size(), size_t(1));
    QVERIFY2(outcome->rejected[0].reason.contains(u"Lager"),
             qPrintable(outcome->rejected[0].reason));
    store::CallListModel model;
    QVERIFY_OK(model.load(maske));
    QCOMPARE(model.extension(0), std::optional<std::int16_t>(3));
    QCOMPARE(model.extension(1), std::optional<std::int16_t>(8));
}

void TestTakeOverEngines::namesAndPhoneBookAreReplacedWhole()
{
    const QString location = m_engines.fresh();
    if (location.isEmpty())
        return;
    store::Maske maske(location);
    QVERIFY_OK(maske.load());
    store::Database& db = *maske.Data.database();
    store::ExtensionNames names;
    names.setName(1, QStringLiteral("Empfang"));
    names.setName(8, QStringLiteral("Frau Weiß"));
    QVERIFY_OK(store::writeExtensionNames(db, names));
    store::PhoneBook book;
    QVERIFY_OK(book.set(QStringLiteral("089"), QStringLiteral("München")));
    QVERIFY_OK(book.set(QStringLiteral("0891234"), QStringLiteral("Müller; \"Büro\"")));
    QVERIFY_OK(store::writePhoneBook(db, book));
    auto read = store::readNames(location);
    QVERIFY_OK(read);
    QCOMPARE(read->extensions, names);
    QCOMPARE(read->phoneBook, book);
    // Both 089 and 0891234 are beginnings of this number; the longer entry has to win. Its name
    // also shows that a semicolon, quotation marks and umlauts survive writing and reading.
    QCOMPARE(read->phoneBook.nameFor(u"08912345"), QStringLiteral("Müller; \"Büro\""));
    // A later book replaces the whole one.
    store::PhoneBook smaller;
    QVERIFY_OK(smaller.set(QStringLiteral("030"), QStringLiteral("Berlin")));
    QVERIFY_OK(store::writePhoneBook(maske.Data, smaller));
    read = store::readNames(location);
    QVERIFY_OK(read);
    QCOMPARE(read->phoneBook, smaller);
    // The extension names are kept apart from the phone book, so replacing the book must not touch
    // them.
    QCOMPARE(read->extensions, names);
}

void TestTakeOverEngines::readOnlyDatabaseStoresNothing()
{
    const QString location = m_engines.fresh();
    if (location.isEmpty())
        return;
    store::Maske maske(location);
    // Set before load(), so that the database is already opened under this setting.
    maske.Data.ReadOnly = true;
    QVERIFY_OK(maske.load());
    auto outcome = download::takeOver(maske, download::JournalKey(QStringLiteral("j")),
                                      calls(test::goodLines(2)));
    QVERIFY(!outcome);
    // Either wording is accepted, since the row decides which engine refuses the write.
    QVERIFY2(outcome.error().contains(u"nur zum Lesen") ||
                 outcome.error().contains(u"schreibgesch"),
             qPrintable(outcome.error()));
    store::PhoneBook book;
    QVERIFY_OK(book.set(QStringLiteral("089"), QStringLiteral("München")));
    QVERIFY(!store::writePhoneBook(maske.Data, book));
    // An empty list also proves that the database could be loaded, because a failed load would
    // have put its error text into the list.
    QVERIFY(listedNumbers(location).isEmpty());
}

QTEST_GUILESS_MAIN(TestTakeOverEngines)
#include "tst_takeoverengines.moc"
