/*
 * Checks that a fixed-length line from the telephone exchange is cut into the seven texts of a
 * call by position alone. Lines are built with '#' in every place not written, so a field read one
 * position too far shows up in the compared text. A table of rows covers single fields; the other
 * tests take whole lines and look at positions that must not matter, at the character set and at
 * the layout the test support code writes. The functions under test are called directly, without
 * an application object.
 */
#include "download/core/PbxLine.h"
#include "tests/support/PbxLines.h"

#include <QTest>

using namespace orvan;
using download::parsePbxLine;

namespace {

// A line with its fields written at their positions (counted from 1); everything else '#'.
QByteArray lineWith(std::initializer_list<std::pair<int, QByteArray>> fields)
{
    // Each text replaces as many bytes as it has itself, so the line keeps its length as long as
    // position - 1 + size stays within it; a text reaching past the end would lengthen it.
    QByteArray line(download::kPbxLineLength, '#');
    for (const auto& [position, text] : fields)
        line.replace(position - 1, text.size(), text);
    return line;
}

// The number field takes 20 bytes, here twelve blanks and eight digits, and so fills positions 29
// to 48.
const QByteArray kPlain = lineWith({{2, "24.12.97"},
                                    {11, "08:15"},
                                    {17, "00:03:20"},
                                    {27, "3"},
                                    {29, "            01234567"},
                                    {50, "   12"},
                                    {56, "   1,44"}});

// The gaps around the fields, plus the separators inside the date (4 and 7) and the amount (60),
// which the parser sets itself. The colons of time and duration are missing here because they are
// taken from the line.
constexpr int kUnread[] = {1, 4, 7, 10, 16, 25, 26, 28, 49, 55, 60, 63, 64};

} // namespace

class TestPbxLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fields_data();
    void fields();
    void unreadPositionsHaveNoInfluence();
    void everyByteKeptAsWindows1252();
    void exchangeLayoutReadsBack();
};

void TestPbxLine::fields_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");

    QTest::newRow("date pairs, any separators")
        << lineWith({{2, "24x12x97"}}) << int(store::Datum) << "24.12.97";
    QTest::newRow("date pairs stay in arrival order")
        << lineWith({{2, "97-12-24"}}) << int(store::Datum) << "97.12.24";
    QTest::newRow("time unchanged") << kPlain << int(store::Uhrzeit) << "08:15";
    QTest::newRow("duration unchanged") << kPlain << int(store::Dauer) << "00:03:20";
    QTest::newRow("extension unchanged") << kPlain << int(store::Nst) << "3";
    QTest::newRow("number after twelve blanks") << kPlain << int(store::Rufnummer) << "01234567";
    QTest::newRow("number from position 29 keeps trailing blanks")
        << lineWith({{29, "0891234567          "}}) << int(store::Rufnummer)
        << "0891234567          ";
    QTest::newRow("units without leading blanks") << kPlain << int(store::Einheiten) << "12";
    QTest::newRow("units of five blanks are empty")
        << lineWith({{50, "     "}}) << int(store::Einheiten) << "";
    QTest::newRow("amount: three blanks, 1, any character, 44")
        << lineWith({{56, "   1x44"}}) << int(store::Betrag) << "1,44";
    QTest::newRow("amount: blank whole part begins with the comma")
        << lineWith({{56, "    ,44"}}) << int(store::Betrag) << ",44";
    QTest::newRow("amount: all four digits")
        << lineWith({{56, "1234,56"}}) << int(store::Betrag) << "1234,56";
    QTest::newRow("only blanks are leading blanks, not tabs")
        << lineWith({{29, "\t  123              "}}) << int(store::Rufnummer)
        << "\t  123              ";
    // The length of 5 is given on both sides because a text measured up to its first NUL would end
    // after the "0".
    QTest::newRow("NUL, CR and LF pass into the text")
        << lineWith({{11, QByteArray("0\0\r\n5", 5)}}) << int(store::Uhrzeit)
        << QString::fromUtf16(u"0\u0000\r\n5", 5);
    // Windows-1252 assigns no character to 0x81; it comes through as U+0081 and keeps its place in
    // the text, while 0x80 becomes the euro sign.
    QTest::newRow("bytes above 127 as Windows-1252")
        << lineWith({{29, "M\xfc"
                          "ller \x80\x81 \xe4         "}})
        << int(store::Rufnummer) << QString::fromUtf16(u"Müller €\u0081 ä         ");
}

void TestPbxLine::fields()
{
    QFETCH(QByteArray, line);
    QFETCH(int, column);
    QFETCH(QString, expected);
    QCOMPARE(parsePbxLine(line)[size_t(column)], expected);
}

void TestPbxLine::unreadPositionsHaveNoInfluence()
{
    const store::CallTexts reference = parsePbxLine(kPlain);
    for (int value = 0; value < 256; ++value) {
        QByteArray changed = kPlain;
        // All unread positions get the same byte at once, so 256 lines try each value, NUL and
        // line ends included.
        for (int position : kUnread)
            changed[position - 1] = char(value);
        QCOMPARE(parsePbxLine(changed), reference);
    }
}

void TestPbxLine::everyByteKeptAsWindows1252()
{
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    const QString text = download::decodeWindows1252(all);
    QCOMPARE(text.size(), 256);
    // No two bytes give the same character, so nothing received is lost in the decoding.
    QSet<QChar> seen(text.begin(), text.end());
    QCOMPARE(seen.size(), 256);
    // Between 0x80 and 0x9F the code page departs from Latin-1; from 0xA0 on, byte and code point
    // agree. The four checks sit at the edges of these two ranges.
    QCOMPARE(text.at(0x80), QChar(0x20AC));
    QCOMPARE(text.at(0x9F), QChar(0x0178));
    QCOMPARE(text.at(0xA0), QChar(0x00A0));
    QCOMPARE(text.at(0xFF), QChar(0x00FF));
}

void TestPbxLine::exchangeLayoutReadsBack()
{
    // The stand-in exchange's lines must read back as the values it wrote.
    const QByteArray line =
        test::pbxLine("05.01.26", "23:59", "01:02:03", "8", "0049301234", "7", "12,05");
    QCOMPARE(line.size(), download::kPbxLineLength);
    const store::CallTexts expected{"05.01.26",   "23:59", "01:02:03", "8",
                                    "0049301234", "7",     "12,05"};
    QCOMPARE(parsePbxLine(line), expected);
    QCOMPARE(test::syntheticPbxLine(299).size(), download::kPbxLineLength);
}

QTEST_APPLESS_MAIN(TestPbxLine)
#include "tst_pbxline.moc"
