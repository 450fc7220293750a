#include "reports/core/ReportData.h"

namespace orvan::reports {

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

namespace {

void add(std::int64_t& sum, std::int64_t value, std::uint8_t& overflow, std::uint8_t bit)
{
    if (overflow & bit)
        return;
    if (__builtin_add_overflow(sum, value, &sum))
        overflow |= bit;
}

} // namespace

void ReportRows::addTo(Totals& t, const Row& r)
{
    add(t.count, 1, t.overflow, Totals::CountOverflow);
    add(t.seconds, r.seconds, t.overflow, Totals::SecondsOverflow);
    add(t.units, r.units, t.overflow, Totals::UnitsOverflow);
    add(t.amount, r.amount, t.overflow, Totals::AmountOverflow);
}

void ReportRows::addTo(Totals& t, const Totals& more)
{
    t.overflow |= more.overflow;
    add(t.count, more.count, t.overflow, Totals::CountOverflow);
    add(t.seconds, more.seconds, t.overflow, Totals::SecondsOverflow);
    add(t.units, more.units, t.overflow, Totals::UnitsOverflow);
    add(t.amount, more.amount, t.overflow, Totals::AmountOverflow);
}

} // namespace orvan::reports
