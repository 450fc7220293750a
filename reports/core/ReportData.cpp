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

void ReportRows::addTo(Totals& t, const Row& r)
{
    t.addCall(r.seconds, r.units, r.amount);
}

void ReportRows::addTo(Totals& t, const Totals& more)
{
    t.add(more);
}

} // namespace orvan::reports
