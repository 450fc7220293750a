/*
 * Gives the number a row sorts and groups by and adds rows to totals. Negative seconds count as 0
 * in both, so order and sums agree; text columns have no such number and give 0.
 */
#include "reports/core/ReportData.h"

#include <algorithm>

namespace orvan::reports {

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
        return std::max(row.seconds, 0); // a duration that is no h:mm:ss counts as 0
    default:
        return 0;
    }
}

void ReportRows::addTo(Totals& t, const Row& r)
{
    t.addCall(std::max(r.seconds, 0), r.units, r.amount);
}

void ReportRows::addTo(Totals& t, const Totals& more)
{
    t.add(more);
}

} // namespace orvan::reports
