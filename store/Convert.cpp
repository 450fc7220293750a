/*
 * Turns German and ISO text into dates, small integers and amounts, and back into text. An amount
 * is a whole number of ten-thousandths, so no floating point is involved. The German parsers
 * return a Result whose error quotes the input for the user; the ISO parsers just return false.
 * The formatters round amounts to two decimals, while parseAmount takes up to four, so a formatted
 * amount may not read back as the same value. Nothing here keeps state.
 */
#include "store/Convert.h"

#include <QStringList>

#include <limits>

namespace orvan::store::convert {

namespace {

// ASCII digits only, because the callers subtract '0' from each character; digits of other scripts
// would give wrong values. Empty text is not a number.
bool allDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

// 29 becomes 2029, 30 becomes 1930.
int expandTwoDigitYear(int yy)
{
    return yy < 30 ? 2000 + yy : 1900 + yy;
}

// Tries the fixed eight-character form first and falls back to the general one. currentYear counts
// just when the year is left out and rule allows that.
Result<QDate> parseGermanDate(const QString& text, YearRule rule, int currentYear)
{
    // "dd.mm.yy" as the exchange sends it, read in place: a journal of a million calls.
    if (text.size() == 8 && text[2] == u'.' && text[5] == u'.') {
        const auto d = [&](int i) { return text[i].unicode() - u'0'; };
        bool digits = true;
        for (int i : {0, 1, 3, 4, 6, 7})
            digits = digits && text[i] >= u'0' && text[i] <= u'9';
        if (digits) {
            const QDate date(expandTwoDigitYear(d(6) * 10 + d(7)), d(3) * 10 + d(4),
                             d(0) * 10 + d(1));
            // An impossible day such as 31.02.24 falls through to the general path, which words
            // the error.
            if (date.isValid())
                return date;
        }
    }
    const QString trimmed = text.trimmed();
    const QStringList parts = trimmed.split(u'.');
    const auto invalid = [&] {
        return Error{QStringLiteral("\"%1\" ist kein gültiges Datum (erwartet T.M.J).").arg(text)};
    };
    if (parts.size() < 2 || parts.size() > 3)
        return invalid();
    // "24.12." is day and month with an empty year, as typed often enough.
    const bool hasYear = parts.size() == 3 && !parts[2].isEmpty();
    // One or two digits each, so 4.1.2024 passes and 004.1.2024 does not.
    if (parts[0].size() > 2 || parts[1].size() > 2 || !allDigits(parts[0]) || !allDigits(parts[1]))
        return invalid();
    int year = currentYear;
    if (hasYear) {
        const QString& y = parts[2];
        if ((y.size() != 2 && y.size() != 4) || !allDigits(y))
            return invalid();
        year = y.size() == 2 ? expandTwoDigitYear(y.toInt()) : y.toInt();
    } else if (rule == YearRule::Required) {
        return invalid();
    }
    // Without a typed year, 29.2. is valid or not depending on currentYear.
    const QDate date(year, parts[1].toInt(), parts[0].toInt());
    if (!date.isValid())
        return Error{
            QStringLiteral("\"%1\" ist kein gültiges Datum (diesen Tag gibt es nicht).").arg(text)};
    return date;
}

Result<std::int16_t> parseInt16(const QString& text)
{
    QStringView t = QStringView(text).trimmed();
    bool negative = false;
    if (!t.isEmpty() && (t.front() == u'-' || t.front() == u'+')) {
        negative = t.front() == u'-';
        t = t.mid(1);
    }
    // One sign has been taken off at most, so a lone "-" and "+-5" are refused here.
    if (!allDigits(t))
        return Error{QStringLiteral("\"%1\" ist keine ganze Zahl.").arg(text)};
    std::int64_t value = 0;
    for (QChar c : t) {
        value = value * 10 + (c.unicode() - u'0');
        // Stops long digit strings before value can overflow. 32768 itself must get through,
        // because with a minus sign it is the smallest allowed value; without one the range check
        // below refuses it.
        if (value > 32768)
            break;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max())
        return Error{QStringLiteral("%1 liegt außerhalb des erlaubten Bereichs (-32768 bis 32767).")
                         .arg(text.trimmed())};
    return std::int16_t(value);
}

// The comma is the decimal sign, and a dot is refused even between thousands. "12,5" gives 125000,
// ",5" gives 5000, "5," gives 50000; a lone comma is invalid.
Result<Amount> parseAmount(const QString& text)
{
    QStringView t = QStringView(text).trimmed();
    const auto invalid = [&] {
        return Error{QStringLiteral("\"%1\" ist kein gültiger Betrag.").arg(text)};
    };
    bool negative = false;
    if (!t.isEmpty() && (t.front() == u'-' || t.front() == u'+')) {
        negative = t.front() == u'-';
        t = t.mid(1);
    }
    const qsizetype comma = t.indexOf(u',');
    const QStringView whole = comma < 0 ? t : t.left(comma);
    const QStringView fraction = comma < 0 ? QStringView() : t.mid(comma + 1);
    if (whole.isEmpty() && fraction.isEmpty())
        return invalid();
    if ((!whole.isEmpty() && !allDigits(whole)) || (!fraction.isEmpty() && !allDigits(fraction)))
        return invalid();
    // Refused rather than rounded, so that no typed digit is lost silently.
    if (fraction.size() > 4)
        return Error{QStringLiteral("\"%1\" hat mehr als vier Nachkommastellen.").arg(text)};
    constexpr Amount maxWhole = std::numeric_limits<Amount>::max() / kAmountScale;
    Amount value = 0;
    for (QChar c : whole) {
        value = value * 10 + (c.unicode() - u'0');
        // Tested after each digit, so the next multiplication by ten stays in range however long
        // the text is.
        if (value > maxWhole)
            return Error{QStringLiteral("\"%1\" ist als Betrag zu groß.").arg(text)};
    }
    // Missing places count as zeros: "5" becomes 5000, "0625" becomes 625.
    Amount frac = 0;
    for (qsizetype i = 0; i < 4; ++i)
        frac = frac * 10 + (i < fraction.size() ? fraction[i].unicode() - u'0' : 0);
    // The largest whole part still overflows with a large enough fraction.
    if (__builtin_mul_overflow(value, kAmountScale, &value) ||
        __builtin_add_overflow(value, frac, &value))
        return Error{QStringLiteral("\"%1\" ist als Betrag zu groß.").arg(text)};
    return negative ? -value : value;
}

namespace {

// Puts a dot between each three digits of the integer part of text, which starts with the
// integer digits (after a minus sign) and ends at the first non-digit.
QString groupThousands(QString text)
{
    const qsizetype first = text.startsWith(u'-') ? 1 : 0;
    qsizetype end = first;
    while (end < text.size() && text[end].isDigit())
        ++end;
    // Works from the right, so positions still to come do not shift: 1234567,89 becomes
    // 1234.567,89 and then 1.234.567,89. Stopping above first keeps -123 from becoming -.123.
    for (qsizetype at = end - 3; at > first; at -= 3)
        text.insert(at, u'.');
    return text;
}

} // namespace

// Rounds first, then groups: 12345678 becomes 1234,57 and then 1.234,57.
QString formatGroupedAmount(Amount amount)
{
    return groupThousands(formatAmount(amount));
}

QString formatGrouped(std::int64_t n)
{
    return groupThousands(QString::number(n));
}

QString formatAmount(Amount amount)
{
    std::string text;
    appendAmount(text, amount);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// Appends to the caller's string, so many amounts can go into one buffer.
void appendAmount(std::string& out, Amount amount)
{
    const bool negative = amount < 0;
    // Work on the magnitude as unsigned so that the smallest value does not overflow.
    const std::uint64_t magnitude =
        negative ? std::uint64_t(0) - std::uint64_t(amount) : std::uint64_t(amount);
    // Rounds halves away from zero, as the sign is already off: 12350 gives 1,24 and -12350 gives
    // -1,24.
    const std::uint64_t cents = magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0);
    // -49 rounds to zero and is written 0,00, without a minus sign.
    if (negative && cents != 0)
        out += '-';
    char digits[24];
    int n = 0;
    std::uint64_t whole = cents / 100;
    // Digits come out lowest first and are copied backwards below. The loop runs at least once, so
    // 0 still yields a digit.
    do {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (n > 0)
        out += digits[--n];
    const unsigned rest = unsigned(cents % 100);
    out += ',';
    out += char('0' + rest / 10);
    out += char('0' + rest % 10);
}

// The century is lost: parseGermanDate gets the same date back just for the years 1930 to 2029.
QString formatShortDate(const QDate& date)
{
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yy")) : QString();
}

QString formatLongDate(const QDate& date)
{
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString isoDate(const QDate& date)
{
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    // The digits below hold four-digit years only; other years and invalid dates are left to Qt.
    if (!date.isValid() || y < 1 || y > 9999)
        return date.toString(Qt::ISODate);
    // Written digit by digit: a take-over forms it for each of a million calls.
    const char16_t text[10] = {char16_t(u'0' + y / 1000),
                               char16_t(u'0' + y / 100 % 10),
                               char16_t(u'0' + y / 10 % 10),
                               char16_t(u'0' + y % 10),
                               u'-',
                               char16_t(u'0' + m / 10),
                               char16_t(u'0' + m % 10),
                               u'-',
                               char16_t(u'0' + d / 10),
                               char16_t(u'0' + d % 10)};
    // The length is passed because the array has no terminating zero.
    return QString::fromUtf16(text, 10);
}

// Reads the first ten characters, YYYY-MM-DD; a time may follow after a blank or a T and is not
// looked at. On false, julianDay is left as it was.
bool parseIsoJulianDay(std::string_view text, std::int32_t& julianDay)
{
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        (text.size() > 10 && text[10] != ' ' && text[10] != 'T'))
        return false;
    // A character below '0' wraps round to a huge unsigned number, so the single test for more
    // than 9 catches both sides.
    const auto d = [&](size_t i) { return unsigned(text[i]) - unsigned('0'); };
    const unsigned digits[8] = {d(0), d(1), d(2), d(3), d(5), d(6), d(8), d(9)};
    for (unsigned digit : digits)
        if (digit > 9)
            return false;
    const int y = int(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3]);
    const int m = int(digits[4] * 10 + digits[5]);
    const int day = int(digits[6] * 10 + digits[7]);
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // Year 0 does not exist in the calendar QDate uses.
    if (y == 0 || m < 1 || m > 12 || day < 1 || day > kDays[m - 1] + (m == 2 && leap ? 1 : 0))
        return false;
    // Days from the civil date (proleptic Gregorian), as QDate::toJulianDay counts them.
    const int yy = m <= 2 ? y - 1 : y;
    // Counting years from March puts the leap day at the end of the year. 400 such years have
    // 146097 days.
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    // 1 March is day 0, 1 April day 31, 29 February day 365.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1721120 is the Julian day of 1 March of year 0. For 2000-01-01, era is 4, doy 306 and doe
    // 146037, which gives 584388 + 146037 + 1721120 = 2451545.
    julianDay = std::int32_t(era * 146097 + doe + 1721120);
    return true;
}

bool parseIsoDate(std::string_view text, QDate& date)
{
    std::int32_t day = 0;
    if (!parseIsoJulianDay(text, day))
        return false;
    date = QDate::fromJulianDay(day);
    return date.isValid();
}

} // namespace orvan::store::convert
