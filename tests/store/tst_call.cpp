/*
 * Pins down how the seven texts of a call become typed values, which calls are accepted from the
 * exchange, and how sums behave beyond 64 bits. The field tests start from one valid call.
 * parseCall() converts first and checkExchangeCall() then judges the result, so a refusal may come
 * from either step. The parsers for clock times and durations are run with both text types they
 * take, and CallTotals is tested by itself.
 */
#include "store/Call.h"
#include "store/Totals.h"

#include <QTest>

using namespace orvan;
using store::CallTexts;

namespace {
// The order is date, time, duration, extension, number, units, amount. exchangeCallsOnly()
// replaces one of them by its index, so this call has to pass the check as it stands; otherwise
// rows would fail for a reason not their own.
const CallTexts kCall{"24.12.97", "08:15", "00:03:20", "3", "0891234567", "12", "1,44"};
}

class TestCall : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parsesEveryField();
    void clockAndDuration_data();
    void clockAndDuration();
    void exchangeCallsOnly_data();
    void exchangeCallsOnly();
    void totalsAreChecked();
};

void TestCall::parsesEveryField()
{
    auto call = store::parseCall(kCall);
    QVERIFY2(call, qPrintable(call.error()));
    QCOMPARE(*call->datum, QDate(1997, 12, 24));
    QCOMPARE(call->uhrzeit, QStringLiteral("08:15"));
    QCOMPARE(call->dauer, QStringLiteral("00:03:20"));
    QCOMPARE(*call->nst, 3);
    QCOMPARE(call->rufnummer, QStringLiteral("0891234567"));
    QCOMPARE(*call->einheiten, 12);
    QCOMPARE(*call->betrag, 14400);
    // Blank texts are no value; the exchange check then refuses the missing extension.
    auto empty = store::parseCall({"", "", "", " ", "", "", ""});
    QVERIFY(empty);
    QVERIFY(!empty->datum && !empty->nst && !empty->einheiten && !empty->betrag);
    QVERIFY(empty->uhrzeit.isEmpty());
}

// Both parsers get each text, and no row is valid for both: a clock time has two parts, a duration
// three. 08:15 is 8 * 60 + 15 = 495 minutes, 01:02:03 is 3600 + 120 + 3 = 3723 seconds. Hours stop
// at 23 in a clock time, while a duration may have 1234.
void TestCall::clockAndDuration_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("clock");    // minutes, -1: none
    QTest::addColumn<int>("duration"); // seconds, -1: none
    QTest::newRow("hh:mm") << "08:15" << 495 << -1;
    QTest::newRow("h:mm") << "7:05" << 425 << -1;
    QTest::newRow("last minute") << "23:59" << 1439 << -1;
    QTest::newRow("hour 24") << "24:00" << -1 << -1;
    QTest::newRow("minute 60") << "08:60" << -1 << -1;
    QTest::newRow("h:mm:ss") << "0:00:09" << -1 << 9;
    QTest::newRow("hh:mm:ss") << "01:02:03" << -1 << 3723;
    QTest::newRow("long call") << "1234:00:00" << -1 << 1234 * 3600;
    QTest::newRow("second 60") << "00:00:60" << -1 << -1;
    QTest::newRow("blank inside") << "00: 1:00" << -1 << -1;
    QTest::newRow("empty") << "" << -1 << -1;
}

void TestCall::clockAndDuration()
{
    QFETCH(QString, text);
    QFETCH(int, clock);
    QFETCH(int, duration);
    // The view below points into this array, which therefore has to outlive it.
    const QByteArray utf8 = text.toUtf8();
    const std::string_view bytes(utf8.constData(), size_t(utf8.size()));
    QCOMPARE(store::parseClock(bytes).value_or(-1), clock);
    QCOMPARE(store::parseClock(QStringView(text)).value_or(-1), clock);
    QCOMPARE(store::parseDuration(bytes).value_or(-1), duration);
    QCOMPARE(store::parseDuration(QStringView(text)).value_or(-1), duration);
}

// Zero units pass and negative ones don't; a blank time passes, but a blank extension is refused.
void TestCall::exchangeCallsOnly_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reasonPart"); // empty: accepted
    QTest::newRow("extension 1") << 3 << "1"
                                 << "";
    QTest::newRow("extension 8") << 3 << "8"
                                 << "";
    QTest::newRow("no units, no amount") << 5 << "0"
                                         << "";
    QTest::newRow("extension 0") << 3 << "0"
                                 << "Nst";
    QTest::newRow("extension 9") << 3 << "9"
                                 << "Nst";
    QTest::newRow("blank extension") << 3 << " "
                                     << "Nst";
    QTest::newRow("negative units") << 5 << "-1"
                                    << "Einheiten";
    QTest::newRow("negative amount") << 6 << "-0,01"
                                     << "Betrag";
    QTest::newRow("ESC in number") << 4 << "089\x1b[2J"
                                   << "Rufnummer";
    QTest::newRow("BEL in duration") << 2 << "00:03\a20"
                                     << "Dauer";
    // Built from a QChar, because a plain literal would end at the NUL.
    QTest::newRow("NUL in time") << 1 << QString(QChar(0)) + "8:15"
                                 << "Uhrzeit";
    QTest::newRow("time 25:99") << 1 << "25:99"
                                << "Feld Uhrzeit: \"25:99\" ist keine Uhrzeit";
    QTest::newRow("duration xx") << 2 << "xx"
                                 << "Feld Dauer: \"xx\" ist keine Dauer";
    QTest::newRow("blank time") << 1 << "     "
                                << "";
    QTest::newRow("zero-width space in units")
        << 5 << QStringLiteral("1\u200B2")
        << "Feld Einheiten: das unsichtbare Formatzeichen U+200B";
    // The message counts positions from 1: after the three digits 089 the mark is at 4.
    QTest::newRow("right-to-left override in number")
        << 4 << QStringLiteral("089\u202E4321")
        << "Feld Rufnummer: das unsichtbare Formatzeichen U+202E an Stelle 4";
    QTest::newRow("zero-width space in number")
        << 4 << QStringLiteral("\u200B0894321") << "U+200B an Stelle 1";
    QTest::newRow("byte-order mark in time")
        << 1 << QStringLiteral("8:1\uFEFF5")
        << "Feld Uhrzeit: das unsichtbare Formatzeichen U+FEFF";
}

void TestCall::exchangeCallsOnly()
{
    QFETCH(int, column);
    QFETCH(QString, value);
    QFETCH(QString, reasonPart);
    CallTexts texts = kCall;
    texts[size_t(column)] = value;
    // As the take-over decides: converted, then checked.
    auto call = store::parseCall(texts);
    // An error of the conversion is wrapped in a Status, so both steps are judged by the same two
    // checks.
    const Status checked = call ? store::checkExchangeCall(*call) : Status(Error{call.error()});
    QCOMPARE(checked.ok(), reasonPart.isEmpty());
    // Accepted rows pass here as well, since any text contains the empty one.
    QVERIFY2(checked.error().contains(reasonPart), qPrintable(checked.error()));
}

void TestCall::totalsAreChecked()
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    store::CallTotals totals;
    totals.addCall(10, 1, kMax - 5);
    QCOMPARE(totals.amountText(), store::convert::formatGroupedAmount(kMax - 5));
    // The sum stood 5 below the limit, so 6 more goes past it by 1.
    totals.addCall(10, 1, 6);
    QVERIFY(totals.overflowed());
    QCOMPARE(totals.amountText(), QStringLiteral("Überlauf"));
    // The other sums go on; the overflowed one stays marked when totals are joined.
    QCOMPARE(totals.unitsText(), QStringLiteral("2"));
    store::CallTotals all;
    // With this -1 the joined amount would be exactly kMax and fit again, but the mark must stay.
    // Count and seconds are still added: 1 + 2 = 3 and 1 + 20 = 21.
    all.addCall(1, 1, -1);
    all.add(totals);
    QCOMPARE(all.amountText(), QStringLiteral("Überlauf"));
    QCOMPARE(all.countText(), QStringLiteral("3"));
    QCOMPARE(all.seconds, 21);
}

QTEST_GUILESS_MAIN(TestCall)
#include "tst_call.moc"
