#include "reports/core/ReportData.h"

namespace orvan::reports {

// "h:mm:ss" as the exchange writes it; hours may have more digits.
std::optional<std::int32_t> parseDuration(std::string_view text)
{
    const size_t first = text.find(':');
    if (first == std::string_view::npos || first == 0 || first > 4 || text.size() != first + 6 ||
        text[first + 3] != ':')
        return std::nullopt;
    std::int32_t parts[3] = {0, 0, 0};
    const std::string_view pieces[3] = {text.substr(0, first), text.substr(first + 1, 2),
                                        text.substr(first + 4, 2)};
    for (int i = 0; i < 3; ++i)
        for (char c : pieces[i]) {
            if (c < '0' || c > '9')
                return std::nullopt;
            parts[i] = parts[i] * 10 + (c - '0');
        }
    if (parts[1] > 59 || parts[2] > 59)
        return std::nullopt;
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// "hh:mm", the exchange's time of day.
bool isClock(std::string_view text)
{
    const auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4))
        return false;
    return (text[0] - '0') * 10 + (text[1] - '0') < 24 && text[3] < '6';
}

QString formatDuration(std::int64_t seconds)
{
    const bool negative = seconds < 0;
    const std::int64_t s = negative ? -seconds : seconds;
    return (negative ? QStringLiteral("-") : QString()) +
           QStringLiteral("%1:%2:%3")
               .arg(s / 3600, 2, 10, QLatin1Char('0'))
               .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
               .arg(s % 60, 2, 10, QLatin1Char('0'));
}

std::int64_t ReportRows::key(const Row& row, store::CallColumn column)
{
    switch (column) {
    case store::Datum:
        return row.julianDay;
    case store::Nst:
        return row.nst;
    case store::Einheiten:
        return row.units;
    case store::Betrag:
        return row.amount;
    case store::Dauer:
        return row.seconds;
    default:
        return 0;
    }
}

void ReportRows::addTo(Totals& t, const Row& r)
{
    t.addCall(r.seconds, r.units, r.amount);
}

void ReportRows::addTo(Totals& t, const Totals& more)
{
    t.add(more);
}

} // namespace orvan::reports
