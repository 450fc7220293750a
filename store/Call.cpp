/*
 * Converts the seven texts of a call into typed values and checks whether a converted call is
 * plausible. parseCall deals with form alone: it stops at the first text that does not convert and
 * treats a blank one as no value. checkExchangeCall then judges the values, and uses parseClock
 * and parseDuration because time and duration stay texts in the record. The byte and the UTF-16
 * versions of these two share one template each, so both accept exactly the same texts.
 */
#include "store/Call.h"

#include "store/VisibleText.h"

namespace orvan::store {

namespace {

int digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// ASCII digits only; QChar::isDigit would also accept the digits of other scripts, for which this
// subtraction gives no value from 0 to 9.
int digit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9' ? c.unicode() - u'0' : -1;
}

// Counts from the end, since only the hours vary in length: the colon is third from last. "9:05"
// has it at index 1 and gives 9 * 60 + 5 = 545. Blanks are not skipped, so " 9:05" is refused.
template <typename Text> std::optional<int> clockOf(const Text& text)
{
    const auto size = text.size();
    if (size != 4 && size != 5)
        return std::nullopt;
    const auto colon = size - 3;
    if (text[colon] != ':')
        return std::nullopt;
    int hours = 0;
    for (decltype(text.size()) i = 0; i < colon; ++i) {
        const int d = digit(text[i]);
        if (d < 0)
            return std::nullopt;
        hours = hours * 10 + d;
    }
    const int m1 = digit(text[colon + 1]), m2 = digit(text[colon + 2]);
    if (m1 < 0 || m2 < 0 || hours > 23 || m1 > 5)
        return std::nullopt;
    return hours * 60 + m1 * 10 + m2;
}

// The last six characters are ":mm:ss" and what precedes them is the hours, one to four digits for
// a length of 7 to 10. "1:02:03" gives 3600 + 120 + 3 = 3723. The longest, "9999:59:59", gives
// 35999999, which fits 32 bits.
template <typename Text> std::optional<std::int32_t> durationOf(const Text& text)
{
    const auto size = text.size();
    if (size < 7 || size > 10)
        return std::nullopt;
    const auto hoursEnd = size - 6;
    if (text[hoursEnd] != ':' || text[hoursEnd + 3] != ':')
        return std::nullopt;
    std::int32_t hours = 0;
    for (decltype(text.size()) i = 0; i < hoursEnd; ++i) {
        const int d = digit(text[i]);
        if (d < 0)
            return std::nullopt;
        hours = hours * 10 + d;
    }
    int two[2] = {0, 0};
    // Part 0 is the minutes and part 1 the seconds, three characters further on; both stop at 59.
    for (int part = 0; part < 2; ++part) {
        const auto at = hoursEnd + 1 + decltype(text.size())(part * 3);
        const int d1 = digit(text[at]), d2 = digit(text[at + 1]);
        if (d1 < 0 || d2 < 0 || d1 > 5)
            return std::nullopt;
        two[part] = d1 * 10 + d2;
    }
    return hours * 3600 + two[0] * 60 + two[1];
}

// The column's number indexes callFields(), so the enumeration and that table must keep the same
// order.
Error fieldError(CallColumn column, const QString& reason)
{
    return Error{QStringLiteral("Feld %1: %2").arg(callFields()[size_t(column)].Name, reason)};
}

} // namespace

std::optional<int> parseClock(std::string_view text)
{
    return clockOf(text);
}

std::optional<int> parseClock(QStringView text)
{
    return clockOf(text);
}

std::optional<std::int32_t> parseDuration(std::string_view text)
{
    return durationOf(text);
}

std::optional<std::int32_t> parseDuration(QStringView text)
{
    return durationOf(text);
}

Result<CallRecord> parseCall(const CallTexts& texts)
{
    // A text that would show other than it is converts to nothing, and is named before anything
    // else would show it.
    for (int c = 0; c < CallColumnCount; ++c)
        if (Status s = checkVisibleText(texts[size_t(c)]); !s)
            return fieldError(CallColumn(c), s.error() + u'.');
    CallRecord call;
    const auto blank = [&](CallColumn c) { return texts[size_t(c)].trimmed().isEmpty(); };
    if (!blank(Datum)) {
        auto date = convert::parseGermanDate(texts[Datum], convert::YearRule::Required);
        if (!date)
            return fieldError(Datum, date.error());
        call.datum = *date;
    }
    for (CallColumn c : {Nst, Einheiten}) {
        if (blank(c))
            continue;
        auto number = convert::parseInt16(texts[size_t(c)]);
        if (!number)
            return fieldError(c, number.error());
        (c == Nst ? call.nst : call.einheiten) = *number;
    }
    if (!blank(Betrag)) {
        auto amount = convert::parseAmount(texts[Betrag]);
        if (!amount)
            return fieldError(Betrag, amount.error());
        call.betrag = *amount;
    }
    // These are stored untrimmed, blanks included, and the blanks count towards the size. Their
    // content is not checked here: "25:00" passes as a time until checkExchangeCall sees it.
    for (CallColumn c : {Uhrzeit, Dauer, Rufnummer}) {
        const QString& text = texts[size_t(c)];
        const int size = callFields()[size_t(c)].Size;
        if (text.size() > size)
            return fieldError(
                c, QStringLiteral("\"%1\" ist länger als %2 Zeichen.").arg(text).arg(size));
        (c == Uhrzeit ? call.uhrzeit : c == Dauer ? call.dauer : call.rufnummer) = text;
    }
    return call;
}

// Only the extension must be present. Units, amount, time and duration are checked when they have
// a value, and the date is not looked at.
Status checkExchangeCall(const CallRecord& call)
{
    if (!call.nst)
        return fieldError(Nst, QStringLiteral("die Nebenstelle fehlt."));
    if (*call.nst < 1 || *call.nst > 8)
        return fieldError(
            Nst, QStringLiteral("%1 ist keine Nebenstelle der Anlage (1 bis 8).").arg(*call.nst));
    if (call.einheiten && *call.einheiten < 0)
        return fieldError(
            Einheiten, QStringLiteral("%1 Einheiten sind weniger als keine.").arg(*call.einheiten));
    if (call.betrag && *call.betrag < 0)
        return fieldError(
            Betrag,
            QStringLiteral("der Betrag %1 ist negativ.").arg(convert::formatAmount(*call.betrag)));
    // Runs before the time and duration checks, whose messages quote the text, so that they do not
    // quote a control character. Places are counted from 1.
    for (CallColumn c : {Uhrzeit, Dauer, Rufnummer}) {
        const QString& text = c == Uhrzeit ? call.uhrzeit
                              : c == Dauer ? call.dauer
                                           : call.rufnummer;
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text[i].category() == QChar::Other_Control)
                return fieldError(c, QStringLiteral("ein Steuerzeichen (Code %1) an Stelle %2.")
                                         .arg(text[i].unicode())
                                         .arg(i + 1));
    }
    // A blank time or duration is no value, as an empty one.
    if (!call.uhrzeit.trimmed().isEmpty() && !parseClock(call.uhrzeit))
        return fieldError(
            Uhrzeit,
            QStringLiteral("\"%1\" ist keine Uhrzeit (hh:mm, Stunde 0 bis 23).").arg(call.uhrzeit));
    if (!call.dauer.trimmed().isEmpty() && !parseDuration(call.dauer))
        return fieldError(Dauer,
                          QStringLiteral("\"%1\" ist keine Dauer (hh:mm:ss).").arg(call.dauer));
    return {};
}

} // namespace orvan::store
