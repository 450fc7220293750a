/*
 * Words sums over calls as German text, for the call list and other lines of totals. Each sum is
 * checked for its own overflow bit, so one that overflowed leaves the others readable.
 */
#include "store/Totals.h"

#include "common/Plural.h"

namespace orvan::store {

namespace {

// A sum with its noun in the right number; an overflowed sum counts as many.
QString countedSum(const CallTotals& totals, std::uint8_t bit, std::int64_t n, const QString& one,
                   const QString& many)
{
    if (totals.overflow & bit)
        return QStringLiteral("Überlauf ") + many;
    return convert::formatGrouped(n) + u' ' + common::plural(n, one, many);
}

} // namespace

QString formatTotalDuration(std::int64_t seconds)
{
    const bool negative = seconds < 0;
    // Negated as unsigned, since the smallest 64-bit value has no positive counterpart in the
    // signed type. The parts are then cut from the magnitude: 3725 gives 1, 62 % 60 = 2 and 5,
    // shown as "01:02:05".
    const std::uint64_t s = negative ? 0 - std::uint64_t(seconds) : std::uint64_t(seconds);
    return QStringLiteral("%1%2:%3:%4")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString totalsText(const CallTotals& totals, const TotalsWording& wording)
{
    QString text =
        countedSum(totals, CallTotals::CountOverflow, totals.count, wording.one, wording.many);
    if (wording.duration)
        text += QStringLiteral(", Dauer ") + (totals.overflow & CallTotals::SecondsOverflow
                                                  ? QStringLiteral("Überlauf")
                                                  : formatTotalDuration(totals.seconds));
    text += QStringLiteral(", ") +
            countedSum(totals, CallTotals::UnitsOverflow, totals.units, QStringLiteral("Einheit"),
                       QStringLiteral("Einheiten")) +
            QStringLiteral(", Betrag ") + totals.amountText();
    // amountText gives a word instead of a figure on overflow, and a currency after it would make
    // no sense.
    if (!(totals.overflow & CallTotals::AmountOverflow))
        text += wording.currency;
    return text;
}

} // namespace orvan::store
