/*
 * Compares the cost statistics of a period with figures obtained another way: the overview report,
 * a plain grouping done in the test, or sums worked out by hand. A test writes its calls, and
 * where needed names or a private prefix, into a new database and then calls readStatistics(). The
 * result is compared field by field, and two tests also pass it to writeStatisticsPdf() and search
 * the text of the PDF. Amounts are whole ten-thousandths, so 1,00 is 10000. The temporary folder
 * is shared by the tests, which is why the databases have different names.
 */
#include "common/Settings.h"
#include "reports/core/ReportDocument.h"
#include "reports/core/Selection.h"
#include "reports/core/Statistics.h"
#include "store/DataControl.h"
#include "store/Names.h"
#include "store/Privacy.h"
#include "store/Sqlite.h"
#include "tests/reports/Fixture.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <map>
#include <tuple>

using namespace orvan;

class TestStatistics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void totalsAreTheOverviews_data();
    void totalsAreTheOverviews();
    void monthsAndExtensions();
    void topTenByAmountNamedFromThePhoneBook();
    void topTenAsAPlainGroupingGivesThem_data();
    void topTenAsAPlainGroupingGivesThem();
    void pdfShowsNoWholeNumberWhenShortened();
    void kindByPrefix_data();
    void kindByPrefix();
    void sectionsSumByKindHourAndNumber();

private:
    QTemporaryDir m_dir;
};

// Qt Test calls init() before each test function and each data row, unlike initTestCase(), which
// runs once. The user folders are therefore reset again after pdfShowsNoWholeNumberWhenShortened()
// has written a setting.
void TestStatistics::init()
{
    test::resetUserFolders();
    QVERIFY(m_dir.isValid());
}

// The rows cover a single day that is both bounds at once and a start after the end. In the latter
// case too the two readers have to come to the same sums.
void TestStatistics::totalsAreTheOverviews_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::newRow("the fixture's period") << QDate(1997, 10, 1) << QDate(1997, 11, 1);
    QTest::newRow("one day, a bound") << QDate(1997, 11, 1) << QDate(1997, 11, 1);
    QTest::newRow("everything") << QDate(1990, 1, 1) << QDate(2030, 12, 31);
    QTest::newRow("start after end") << QDate(1997, 11, 1) << QDate(1997, 10, 1);
}

void TestStatistics::totalsAreTheOverviews()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    auto calls = test::periodCalls();
    // Calls the overview counts but the chart cannot place: no extension, extension 9.
    calls.push_back({"20.10.1997", "10:00", "00:01:00", "", "0301", "1", "0,12"});
    // The row's name becomes the file name, so the rows don't write into each other's database.
    const QString db = m_dir.filePath(QString::fromUtf8(QTest::currentDataTag()) + ".mdb");
    test::execSql(test::makeCallDatabase(db, calls),
                  "INSERT INTO \"Gesprächsdaten\" VALUES ('1997-10-21', '11:00', '00:01:00', 9, "
                  "'0302', 2, 2400)");

    reports::ReportJob job;
    job.definitionPath = test::definitionFile(QStringLiteral("Übersicht.rpt"));
    job.databasePath = db;
    job.selectionFormula = reports::selectionFormula(reports::ReportKind::Overview,
                                                     store::convert::formatLongDate(from),
                                                     store::convert::formatLongDate(to), {});
    job.printDate = QDate(2026, 1, 1);
    auto overview = reports::ReportDocument::build(job);
    QVERIFY_OK(overview);
    // The 0 turns shortening off, so the top list below is built from the numbers as they are.
    auto statistics = reports::readStatistics(db, from, to, 0, QDate(2026, 1, 1));
    QVERIFY_OK(statistics);
    const reports::Totals& a = statistics->totals;
    const reports::Totals& b = (*overview)->grandTotals();
    QCOMPARE(a.count, b.count);
    QCOMPARE(a.seconds, b.seconds);
    QCOMPARE(a.units, b.units);
    QCOMPARE(a.amount, b.amount);
    QCOMPARE(a.overflow, b.overflow);
    // The top list adds up to the same when it holds every number.
    std::int64_t amount = 0;
    for (const auto& entry : statistics->top)
        amount += entry.totals.amount;
    QCOMPARE(amount, statistics->totals.amount);
}

void TestStatistics::monthsAndExtensions()
{
    const QString db = test::makeCallDatabase(
        m_dir.filePath("m.mdb"), {{"30.11.1997", "10:00", "00:01:00", "2", "030", "1", "1,00"},
                                  {"01.12.1997", "10:00", "00:01:00", "2", "030", "1", "2,00"},
                                  {"31.12.1997", "10:00", "00:01:00", "5", "030", "1", "3,00"},
                                  {"15.02.1998", "10:00", "00:01:00", "5", "030", "1", "4,50"}});
    // The period cuts into its first and last month, yet the chart covers the four months it
    // touches. January has no calls, and in February the call of the 15th lies after the 10th.
    // Both months stay as rows of zeros, so an index is always the distance in months from the
    // start.
    auto s = reports::readStatistics(db, QDate(1997, 11, 15), QDate(1998, 2, 10), 0, {});
    QVERIFY_OK(s);
    QCOMPARE(s->months.size(), size_t(4)); // Nov, Dec, Jan, Feb; the last call is after the end
    QCOMPARE(reports::monthLabel(s->months[1]), QStringLiteral("Dez 1997"));
    // The second index is the extension less one: extension 2 is at 1, extension 5 at 4. December
    // holds an amount of both.
    QCOMPARE(s->amounts[0][1], 10000);
    QCOMPARE(s->amounts[1][1], 20000);
    QCOMPARE(s->amounts[1][4], 30000);
    QCOMPARE(s->amounts[2], (std::array<std::int64_t, 8>{}));
    QCOMPARE(s->amounts[3], (std::array<std::int64_t, 8>{}));
    QCOMPARE(s->totals.amount, 60000);
}

void TestStatistics::topTenByAmountNamedFromThePhoneBook()
{
    std::vector<store::CallTexts> calls;
    // Numbers 03011 to 030112 with amounts from 1,00 to 12,00: twelve candidates for ten places.
    for (int i = 1; i <= 12; ++i)
        calls.push_back({"10.10.1997", "10:00", "00:01:00", "1", QStringLiteral("0301%1").arg(i),
                         "1", QStringLiteral("%1,00").arg(i)});
    // Two numbers of one name count together and go to the top.
    calls.push_back({"11.10.1997", "10:00", "00:01:00", "2", "0891111", "1", "7,00"});
    calls.push_back({"12.10.1997", "10:00", "00:01:00", "3", "0892222", "1", "8,00"});
    const QString db = test::makeCallDatabase(m_dir.filePath("top.mdb"), calls);
    {
        auto c = store::sql::Connection::open(db);
        QVERIFY_OK(c);
        store::PhoneBook book;
        // The entry is a prefix, so 089 names both 0891111 and 0892222.
        QVERIFY_OK(book.set("089", "München"));
        QVERIFY_OK(store::writePhoneBook(*c, book));
    }
    auto s = reports::readStatistics(db, QDate(1997, 10, 1), QDate(1997, 10, 31), 0, {});
    QVERIFY_OK(s);
    QCOMPARE(s->top.size(), size_t(10));
    QCOMPARE(s->top[0].label, QStringLiteral("München"));
    // 7,00 + 8,00 = 15,00 beats the 12,00 of 030112, though neither number would alone. The nine
    // places after it run from 12,00 down to 4,00, and 03011 to 03013 drop out.
    QCOMPARE(s->top[0].totals.amount, 150000);
    QCOMPARE(s->top[0].totals.count, 2);
    QCOMPARE(s->top[1].label, QStringLiteral("030112"));
    QCOMPARE(s->top[9].label, QStringLiteral("03014"));
}

// With two digits hidden, the numbers fall into 089xx, 090xx and 091xx; together with the calls
// lacking a number that makes four labels. In the phone book row, 08921 and 08928 merge under Zwei
// through the prefix 0892.
void TestStatistics::topTenAsAPlainGroupingGivesThem_data()
{
    QTest::addColumn<int>("shorten");
    QTest::addColumn<bool>("withBook");
    QTest::newRow("numbers as they are") << 0 << false;
    QTest::newRow("shortened, numbers merge") << 2 << false;
    QTest::newRow("phone book names") << 0 << true;
}

// Many numbers with equal amounts and counts (the order then goes by label), an empty number,
// numbers that merge when shortened (here into fewer than ten) or named: the ten listed and every
// total are those of a plain grouping of the same calls.
void TestStatistics::topTenAsAPlainGroupingGivesThem()
{
    QFETCH(int, shorten);
    QFETCH(bool, withBook);
    std::vector<store::CallTexts> calls;
    // Remainders by different divisors vary the fields, yet give the same calls on each run. % and
    // * bind equally from the left, so i % 40 * 7 is (i % 40) * 7 and the numbers run from 08900
    // to 09173 in steps of 7. Calls 0, 17, 34 and so on have no number, and amounts of just 0 to 3
    // make ties frequent.
    for (int i = 0; i < 90; ++i)
        calls.push_back({QStringLiteral("%1.10.1997").arg(1 + i % 28), "10:00",
                         QStringLiteral("00:0%1:00").arg(i % 7), QString::number(1 + i % 8),
                         i % 17 == 0 ? QString() : QStringLiteral("0%1").arg(8900 + i % 40 * 7),
                         QString::number(i % 3), QStringLiteral("%1,00").arg(i % 4)});
    const QString db = m_dir.filePath(QString::fromUtf8(QTest::currentDataTag()) + ".mdb");
    test::makeCallDatabase(db, calls);
    // Stays empty in the rows without a phone book; nameFor() then has no name to give and the
    // label below falls back to the number.
    store::PhoneBook book;
    if (withBook) {
        auto c = store::sql::Connection::open(db);
        QVERIFY_OK(c);
        QVERIFY_OK(book.set("0892", "Zwei"));
        QVERIFY_OK(book.set("08912", "Zwölf"));
        QVERIFY_OK(store::writePhoneBook(*c, book));
    }
    auto s = reports::readStatistics(db, QDate(1997, 10, 1), QDate(1997, 10, 31), shorten, {});
    QVERIFY_OK(s);

    std::map<QString, reports::Totals> byLabel;
    reports::Totals all;
    for (const store::CallTexts& c : calls) {
        // The order of the choices matters: a name wins over the number, shortening touches only
        // numbers without a name, and an empty label gets the fixed text last. Grouping goes by
        // the finished label, so numbers that end up with the same one are added together.
        const QString name = book.nameFor(c[store::Rufnummer]);
        QString label = name.isEmpty() ? store::shortenNumber(c[store::Rufnummer], shorten) : name;
        if (label.isEmpty())
            label = QStringLiteral("(ohne Rufnummer)");
        // Reads the duration as a time of day. That holds for these calls of at most six minutes,
        // but would fail from 24 hours on.
        const std::int64_t seconds =
            QTime::fromString(c[store::Dauer]).msecsSinceStartOfDay() / 1000;
        // Takes the part before the comma and scales it, so 3,00 gives 3 * 10000 = 30000. This is
        // enough only while the amounts made above end in ,00.
        const std::int64_t amount = c[store::Betrag].section(u',', 0, 0).toLongLong() * 10000;
        byLabel[label].addCall(seconds, c[store::Einheiten].toLongLong(), amount);
        all.addCall(seconds, c[store::Einheiten].toLongLong(), amount);
    }
    std::vector<reports::StatisticsEntry> expected;
    for (const auto& [label, totals] : byLabel)
        expected.push_back({label, totals});
    // The map hands over its entries sorted by label, and a stable sort keeps that order where
    // amount and count are equal; std::sort could mix them. The minus signs turn the ascending
    // comparison of tuples into largest first.
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return std::tuple(-a.totals.amount, -a.totals.count) <
               std::tuple(-b.totals.amount, -b.totals.count);
    });
    // The shortened row has fewer than ten labels. Without the minimum, resize() would fill up
    // with empty entries.
    expected.resize(std::min<size_t>(10, expected.size()));
    QCOMPARE(s->top.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& got = s->top[i];
        QCOMPARE(got.label, expected[i].label);
        QCOMPARE(got.totals.count, expected[i].totals.count);
        QCOMPARE(got.totals.seconds, expected[i].totals.seconds);
        QCOMPARE(got.totals.units, expected[i].totals.units);
        QCOMPARE(got.totals.amount, expected[i].totals.amount);
    }
    // The totals count the calls outside the ten as well. The days run from 1 to 28, so no call
    // falls out of the period.
    QCOMPARE(s->totals.count, all.count);
    QCOMPARE(s->totals.seconds, all.seconds);
    QCOMPARE(s->totals.amount, all.amount);
}

void TestStatistics::pdfShowsNoWholeNumberWhenShortened()
{
    const QString db = test::makeCallDatabase(
        m_dir.filePath("p.mdb"),
        {{"10.10.1997", "10:00", "00:01:00", "3", "0891234567", "1", "1,00"}});
    {
        auto c = store::sql::Connection::open(db);
        QVERIFY_OK(c);
        store::ExtensionNames names;
        names.setName(3, "Buchhaltung");
        QVERIFY_OK(store::writeExtensionNames(*c, names));
    }
    // Must be written before reading: std::nullopt below makes readStatistics() use this stored
    // number of digits, where the other tests pass their own. Three digits turn 0891234567 into
    // 0891234xxx.
    common::Settings::write(common::kShortenDigitsKey, "3");
    auto s = reports::readStatistics(db, QDate(1997, 10, 1), QDate(1997, 10, 31), std::nullopt,
                                     QDate(2026, 1, 1));
    QVERIFY_OK(s);
    const QString pdf = m_dir.filePath("s.pdf");
    QVERIFY_OK(reports::writeStatisticsPdf(*s, pdf));
    const QString text = test::pdfText(pdf);
    for (const char* shown : {"0891234xxx", "3 Buchhaltung", "Okt 1997", "1,00 €", "gekürzt"})
        QVERIFY2(text.contains(QString::fromUtf8(shown)), qPrintable(text));
    // Checked separately, since finding the shortened form doesn't rule out the whole number
    // elsewhere in the PDF.
    QVERIFY2(!text.contains("0891234567"), qPrintable(text));
}

// The leading digits decide: 00 is abroad; 015, 016 and 017 are mobile; 0180, 0137 and 0900 are
// service numbers. Near misses such as 0181 and 0140 remain long distance, as does a lone 0.
// Without a leading 0 a number is local, so 9001 is no service number, and the empty one counts as
// local too.
void TestStatistics::kindByPrefix_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("kind");
    using K = reports::CallKind;
    const std::pair<const char*, K> cases[] = {
        {"0043123456", K::Abroad},       {"00", K::Abroad},          {"01511234567", K::Mobile},
        {"0160123", K::Mobile},          {"0171234", K::Mobile},     {"0180512345", K::Service},
        {"01371234", K::Service},        {"0900123456", K::Service}, {"0181234", K::LongDistance},
        {"0891234xxx", K::LongDistance}, {"0140", K::LongDistance},  {"0", K::LongDistance},
        {"1234567", K::Local},           {"9001", K::Local},         {"", K::Local}};
    // A number serves as the name of its row; the empty one gets a word instead, so that a failure
    // can be told apart in the output.
    for (const auto& [number, kind] : cases)
        QTest::newRow(*number ? number : "empty") << QString::fromUtf8(number) << int(kind);
}

void TestStatistics::kindByPrefix()
{
    QFETCH(QString, number);
    QFETCH(int, kind);
    QCOMPARE(int(reports::callKind(number.toStdString())), kind);
}

// A few calls with known kinds, hours and amounts, one of them private, one without a clock
// time: the sections hold the sums worked out here, the private number never shows, and the
// PDF's second page prints them.
void TestStatistics::sectionsSumByKindHourAndNumber()
{
    // The time 0:05 belongs to hour 0, while 9.00 can't be read as a clock time. Extension 3 has a
    // single call, which must not appear in the list made for extension 2.
    const QString db = test::makeCallDatabase(
        m_dir.filePath("sections.mdb"),
        {{"01.10.1997", "08:15", "00:02:00", "2", "0301234", "1", "1,20"},
         {"02.10.1997", "08:59", "00:01:00", "2", "0301234", "1", "0,80"},
         {"03.10.1997", "23:30", "00:10:00", "2", "0043155", "5", "6,00"},
         {"04.10.1997", "0:05", "00:00:30", "3", "01719999", "1", "0,50"},
         {"05.10.1997", "12:00", "00:03:00", "2", "4711", "1", "0,12"},
         {"06.10.1997", "9.00", "00:01:00", "2", "09001234", "2", "2,00"},
         {"07.10.1997", "13:00", "00:04:00", "2", "0891112222", "2", "3,00"}});
    {
        store::DataControl data;
        data.DatabaseName = db;
        data.RecordSource = store::kCallTable;
        QVERIFY_OK(data.Refresh());
        // Of the numbers above, the prefix 0891 fits just 0891112222. The data control goes out of
        // scope with this block, before the statistics are read.
        QVERIFY_OK(store::writeSetting(data, store::kPrivatePrefixSetting, "0891"));
    }
    // The last argument picks the extension whose numbers are listed one by one.
    auto s = reports::readStatistics(db, QDate(1997, 10, 1), QDate(1997, 10, 31), 0,
                                     QDate(2026, 1, 1), 2);
    QVERIFY_OK(s);
    using K = reports::CallKind;
    // The private call still counts in its kind: long distance has 60 + 120 + 240 = 420 seconds
    // and 50000, of which 240 and 30000 are private.
    const std::tuple<K, std::int64_t, std::int64_t, std::int64_t> kinds[] = {
        {K::Local, 1, 180, 1200},
        {K::LongDistance, 3, 60 + 120 + 240, 12000 + 8000 + 30000},
        {K::Mobile, 1, 30, 5000},
        {K::Abroad, 1, 600, 60000},
        {K::Service, 1, 60, 20000}};
    for (const auto& [kind, count, seconds, amount] : kinds) {
        const reports::Totals& t = s->byKind[size_t(kind)];
        QCOMPARE(std::tuple(t.count, t.seconds, t.amount), std::tuple(count, seconds, amount));
    }
    // Hour 8 joins 08:15 and 08:59, 12000 + 8000 = 20000. The call at 9.00 is in no hour, so its
    // 20000 are part of the sums by kind but missing here.
    const std::map<int, std::pair<std::int64_t, std::int64_t>> hours = {
        {0, {1, 5000}}, {8, {2, 20000}}, {12, {1, 1200}}, {13, {1, 30000}}, {23, {1, 60000}}};
    for (int h = 0; h < 24; ++h) {
        // Hours not in the map are expected to be zero, which also catches a call put into a wrong
        // hour.
        const auto want = hours.count(h) ? hours.at(h) : std::pair<std::int64_t, std::int64_t>{};
        QCOMPARE(std::pair(s->byHour[size_t(h)].count, s->byHour[size_t(h)].amount), want);
    }
    QCOMPARE(s->withoutHour, 1);

    // Extension 2: its numbers by amount, the private call as a line without its number.
    const std::vector<std::tuple<QString, std::int64_t, std::int64_t>> numbers = {
        {"0043155", 1, 60000},
        {"0301234", 2, 20000},
        {"09001234", 1, 20000},
        {"4711", 1, 1200},
        {"Privatgespräche (ohne Rufnummer)", 1, 30000}};
    QCOMPARE(s->extensionNumbers.size(), numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
        const auto& e = s->extensionNumbers[i];
        QCOMPARE(std::tuple(e.label, e.totals.count, e.totals.amount), numbers[i]);
    }
    for (const auto& entry : s->top)
        QVERIFY(!entry.label.contains("0891112222"));

    const QString pdf = m_dir.filePath("sections.pdf");
    QVERIFY_OK(reports::writeStatisticsPdf(*s, pdf));
    // The search below uses simplified(), which turns runs of blanks and line breaks into one
    // blank. A table row can then be looked for as one string, whatever the gaps between its
    // columns: the 420 seconds and 50000 of long distance read 00:07:00 5,00.
    const QString text = test::pdfText(pdf);
    for (const char* shown :
         {"Kosten nach Art der Verbindung", "Inland (Fernverbindungen) 3 00:07:00 5,00",
          "Ausland 1 00:10:00 6,00", "Sonderrufnummern 1 00:01:00 2,00", "08–09 Uhr 2 2,00",
          "Kosten nach Rufnummer: Nebenstelle 2", "0301234 2 00:03:00 2 2,00",
          "Privatgespräche (ohne Rufnummer) 1 00:04:00 2 3,00", "Seite 2 von 2",
          "1 Verbindung ohne lesbare Uhrzeit fehlt"})
        QVERIFY2(text.simplified().contains(QString::fromUtf8(shown)), qPrintable(text));
    QVERIFY2(!text.contains("0891112222"), qPrintable(text));
}

// QTEST_MAIN sets up a GUI application where Qt Gui is linked; Qt's classes for fonts and text
// drawing need one.
QTEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
