/*
 * Checks the conversions between German texts and stored values, in both directions, on tables of
 * examples. Qt Test calls a slot ending in _data once to fill the rows, then runs the slot of the
 * same name for each row, where QFETCH reads the columns by name. Most parsers give a result
 * holding either a value or an error, so the tests compare ok() first and read the value only on
 * success. The ISO date parsers write to an out parameter and return whether they succeeded. The
 * class keeps no state between tests.
 */
#include "store/Convert.h"

#include <QTest>

#include <limits>

using namespace orvan::store::convert;

class TestConvert : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void germanDate_data();
    void germanDate();
    void int16_data();
    void int16();
    void amount_data();
    void amount();
    void formatAmount_data();
    void formatAmount();
    void isoDate();
};

void TestConvert::germanDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("yearRequired");
    QTest::addColumn<QDate>("expected"); // invalid: refused

    QTest::newRow("exchange form") << "24.12.97" << true << QDate(1997, 12, 24);
    QTest::newRow("two-digit 29 is 2029") << "01.01.29" << true << QDate(2029, 1, 1);
    QTest::newRow("two-digit 30 is 1930") << "01.01.30" << true << QDate(1930, 1, 1);
    // This row also guards the choice of century: 2000 was a leap year and 1900 was not, so
    // reading 00 as 1900 would refuse the date.
    QTest::newRow("two-digit 00 is 2000") << "29.02.00" << true << QDate(2000, 2, 29);
    QTest::newRow("four-digit year") << "3.1.1998" << true << QDate(1998, 1, 3);
    QTest::newRow("blanks around") << " 24.12.97 " << true << QDate(1997, 12, 24);
    QTest::newRow("no 31 February") << "31.02.97" << true << QDate();
    QTest::newRow("month 13") << "01.13.97" << true << QDate();
    QTest::newRow("three-digit year") << "01.01.997" << true << QDate();
    QTest::newRow("letters") << "ab.cd.ef" << true << QDate();
    QTest::newRow("slashes") << "24/12/97" << true << QDate();
    QTest::newRow("empty") << "" << true << QDate();
    QTest::newRow("year missing, required") << "1.2" << true << QDate();
    // The year 2026 is the one germanDate() passes in, so the row does not depend on the day the
    // test runs.
    QTest::newRow("T.M takes the current year") << "1.2" << false << QDate(2026, 2, 1);
    QTest::newRow("T.M. with trailing point") << "24.12." << false << QDate(2026, 12, 24);
    // A general integer conversion would take "+1" as 1; a date part may hold digits only.
    QTest::newRow("sign in day") << "+1.2.97" << true << QDate();
}

void TestConvert::germanDate()
{
    QFETCH(QString, text);
    QFETCH(bool, yearRequired);
    QFETCH(QDate, expected);
    const auto result = parseGermanDate(
        text, yearRequired ? YearRule::Required : YearRule::CurrentYearIfMissing, 2026);
    // A failed comparison leaves the function here, so the result is not dereferenced below when
    // it holds an error.
    QCOMPARE(result.ok(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(*result, expected);
    else
        QVERIFY(!result.error().isEmpty());
}

void TestConvert::int16_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    // A plain int, because QCOMPARE wants the same type on both sides; the parsed value is widened
    // for it. In refused rows the 0 is a filler that is not compared.
    QTest::addColumn<int>("expected");
    QTest::newRow("digit") << "3" << true << 3;
    QTest::newRow("leading zeros and blanks") << " 0012 " << true << 12;
    QTest::newRow("max") << "32767" << true << 32767;
    QTest::newRow("min") << "-32768" << true << -32768;
    QTest::newRow("over max") << "32768" << false << 0;
    // This number exceeds 64 bits as well, so parsing into a wider integer and checking the range
    // afterwards is not enough unless that first step reports overflow too.
    QTest::newRow("far over") << "99999999999999999999" << false << 0;
    QTest::newRow("letters") << "1a" << false << 0;
    QTest::newRow("decimal") << "1,5" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
}

void TestConvert::int16()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, expected);
    const auto result = parseInt16(text);
    QCOMPARE(result.ok(), ok);
    if (ok)
        QCOMPARE(int(*result), expected);
}

void TestConvert::amount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    // Amounts are whole ten-thousandths: "1,44" is 1 * 10000 + 4400 = 14400. Decimals are filled
    // up to four digits, so ",44" gives 4400 and not 44.
    QTest::addColumn<qint64>("tenThousandths");
    QTest::newRow("comma") << "1,44" << true << qint64(14400);
    QTest::newRow("comma first") << ",44" << true << qint64(4400);
    QTest::newRow("whole") << "12" << true << qint64(120000);
    QTest::newRow("four decimals") << "0,1234" << true << qint64(1234);
    QTest::newRow("negative") << "-3,5" << true << qint64(-35000);
    QTest::newRow("trailing comma") << "7," << true << qint64(70000);
    // A fifth decimal cannot be held exactly, so the text is refused and not rounded.
    QTest::newRow("five decimals") << "0,12345" << false << qint64(0);
    QTest::newRow("point is no decimal mark") << "1.44" << false << qint64(0);
    QTest::newRow("two commas") << "1,4,4" << false << qint64(0);
    QTest::newRow("comma alone") << "," << false << qint64(0);
    QTest::newRow("letters") << "1,4x" << false << qint64(0);
    // Times 10000 this is 9223372036854780000, above the qint64 maximum of 9223372036854775807.
    QTest::newRow("too large") << "922337203685478" << false << qint64(0);
    QTest::newRow("largest") << "922337203685477,5807" << true
                             << std::numeric_limits<qint64>::max();
    // Here the multiplication still fits and only adding the fraction goes one past the maximum,
    // so the sum needs its own overflow check.
    QTest::newRow("largest whole part, fraction too large")
        << "922337203685477,5808" << false << qint64(0);
}

void TestConvert::amount()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, tenThousandths);
    const auto result = parseAmount(text);
    QCOMPARE(result.ok(), ok);
    if (ok)
        QCOMPARE(qint64(*result), tenThousandths);
}

void TestConvert::formatAmount_data()
{
    // grouped: the same as people read it, with a dot between thousands.
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("grouped");
    QTest::newRow("12.4") << qint64(124000) << "12,40"
                          << "12,40";
    QTest::newRow("zero") << qint64(0) << "0,00"
                          << "0,00";
    QTest::newRow("below one") << qint64(4400) << "0,44"
                               << "0,44";
    QTest::newRow("three digits") << qint64(9999900) << "999,99"
                                  << "999,99";
    QTest::newRow("four digits") << qint64(10000000) << "1000,00"
                                 << "1.000,00";
    QTest::newRow("thousands") << qint64(9002688600) << "900268,86"
                               << "900.268,86";
    QTest::newRow("millions") << qint64(12345670000) << "1234567,00"
                              << "1.234.567,00";
    // 12350 is 1,2350 and goes up to 1,24, while 12349 stays at 1,23: the last two of the four
    // decimals decide.
    QTest::newRow("rounds half up") << qint64(12350) << "1,24"
                                    << "1,24";
    QTest::newRow("rounds down") << qint64(12349) << "1,23"
                                 << "1,23";
    QTest::newRow("negative") << qint64(-15000) << "-1,50"
                              << "-1,50";
    QTest::newRow("negative thousands") << qint64(-12340000) << "-1234,00"
                                        << "-1.234,00";
    // The sign has to follow the rounded value, otherwise -0,0001 would appear as "-0,00".
    QTest::newRow("tiny negative is zero") << qint64(-1) << "0,00"
                                           << "0,00";
    // The smallest qint64 has no positive counterpart, so formatting must not simply negate the
    // amount.
    QTest::newRow("smallest value") << std::numeric_limits<qint64>::min() << "-922337203685477,58"
                                    << "-922.337.203.685.477,58";
}

// The last comparison divides by 10000, which cuts towards zero, and takes the grouped text before
// the comma. A new row must therefore not round up to the next whole number: 9999 would give 0 on
// one side and "1" on the other.
void TestConvert::formatAmount()
{
    QFETCH(qint64, amount);
    QFETCH(QString, text);
    QFETCH(QString, grouped);
    // Inside this class the name formatAmount means the test slot, so the converter has to be
    // called with its namespace.
    QCOMPARE(orvan::store::convert::formatAmount(amount), text);
    QCOMPARE(orvan::store::convert::formatGroupedAmount(amount), grouped);
    // Counts are grouped alike.
    QCOMPARE(orvan::store::convert::formatGrouped(amount / 10000),
             grouped.left(grouped.indexOf(u',')));
}

void TestConvert::isoDate()
{
    QDate d;
    QVERIFY(parseIsoDate("1997-12-24", d));
    QCOMPARE(d, QDate(1997, 12, 24));
    // A time after the date is accepted, but other trailing characters are not, as the "x" below
    // shows.
    QVERIFY(parseIsoDate("1997-12-24 00:00:00", d));
    QVERIFY(!parseIsoDate("1997-02-31", d));
    QVERIFY(!parseIsoDate("24.12.1997", d));
    QVERIFY(!parseIsoDate("1997-12-24x", d));
    QCOMPARE(orvan::store::convert::isoDate(QDate(1997, 1, 2)), QStringLiteral("1997-01-02"));
    // The Julian day is counted without QDate when reading many rows: the same day for every
    // date from 0001 to 9999, leap days and month ends included.
    for (QDate day(1, 1, 1); day.year() < 10000;
         day = day.addDays(day.year() < 1890 || day.year() > 2100 ? 97 : 1)) {
        // From 1890 to 2100 the loop goes day by day, and outside that span in steps of 97 days,
        // which keeps it short and still lands on changing days of the month.
        std::int32_t julian = 0;
        QVERIFY(parseIsoJulianDay(orvan::store::convert::isoDate(day).toStdString(), julian));
        QCOMPARE(julian, day.toJulianDay());
    }
    std::int32_t julian = 0;
    // A year divisible by 100 is a leap year only if 400 divides it too: 2100 is not, 2000 is.
    // Year 0 is refused, as QDate has none.
    QVERIFY(!parseIsoJulianDay("2100-02-29", julian));
    QVERIFY(parseIsoJulianDay("2000-02-29", julian));
    QVERIFY(!parseIsoJulianDay("0000-01-01", julian));
}

// The class with Q_OBJECT is defined in this source file, so its moc output is included here,
// after the class.
QTEST_GUILESS_MAIN(TestConvert)
#include "tst_convert.moc"
