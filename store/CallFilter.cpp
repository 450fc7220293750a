#include "store/CallFilter.h"

#include <algorithm>

namespace orvan::store {

std::string CallFilter::digitsOf(const QString& typed)
{
    std::string digits;
    for (QChar c : typed)
        if (c >= u'0' && c <= u'9')
            digits.push_back(char(c.unicode()));
    return digits;
}

bool CallFilter::isNameSearch(const QString& typed)
{
    return std::any_of(typed.begin(), typed.end(), [](QChar c) { return c.isLetter(); });
}

bool CallFilter::matches(std::optional<std::int32_t> julianDay, std::optional<std::int16_t> nst,
                         std::string_view rufnummer) const
{
    if (from || to) {
        if (!julianDay)
            return false;
        if (from && *julianDay < from->toJulianDay())
            return false;
        if (to && *julianDay > to->toJulianDay())
            return false;
    }
    if (extensions != 0) {
        if (!nst || *nst < 1 || *nst > 8 || !(extensions & (1u << (*nst - 1))))
            return false;
    }
    if (!digits.empty()) {
        // The exchange pads the number with blanks; a prefix counts from its first digit.
        const auto first = rufnummer.find_first_not_of(' ');
        if (first == std::string_view::npos)
            return false;
        rufnummer.remove_prefix(first);
        if (numberMatch == NumberMatch::Prefix)
            return rufnummer.substr(0, digits.size()) == digits;
        return rufnummer.find(digits) != std::string_view::npos;
    }
    return true;
}

QString formatTotalDuration(std::int64_t seconds)
{
    const bool negative = seconds < 0;
    const std::uint64_t s = negative ? 0 - std::uint64_t(seconds) : std::uint64_t(seconds);
    return QStringLiteral("%1%2:%3:%4")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString totalsText(const CallTotals& totals)
{
    const bool one = totals.count == 1 && !(totals.overflow & CallTotals::CountOverflow);
    const QString calls = totals.countText() +
                          (one ? QStringLiteral(" Verbindung") : QStringLiteral(" Verbindungen"));
    const QString duration = totals.overflow & CallTotals::SecondsOverflow
                                 ? QStringLiteral("Überlauf")
                                 : formatTotalDuration(totals.seconds);
    const bool oneUnit = totals.units == 1 && !(totals.overflow & CallTotals::UnitsOverflow);
    const QString units =
        totals.unitsText() + (oneUnit ? QStringLiteral(" Einheit") : QStringLiteral(" Einheiten"));
    return QStringLiteral("%1, Dauer %2, %3, Betrag %4")
        .arg(calls, duration, units, totals.amountText());
}

} // namespace orvan::store
