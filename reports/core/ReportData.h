#pragma once

#include "store/CallStore.h"
#include "store/CallTable.h"
#include "store/Totals.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace orvan::reports {

using Totals = store::CallTotals;

constexpr std::uint8_t columnBit(store::CallColumn c)
{
    return std::uint8_t(1u << c);
}

// The selected calls of a report, packed in the store's call store.
struct ReportRows
{
    using Row = store::CallStore::Row;
    // The key of a group or totals-only summary: (empty value, value).
    using GroupKey = std::pair<bool, std::int64_t>;

    store::CallStore calls;
    // Totals-only reports keep no rows, only the totals per group.
    std::map<GroupKey, Totals> summary;
    // Rows left out because a value could not be read: how many, which, and the first reason.
    store::SkippedRows unreadable;
    // Selected calls whose Dauer is no h:mm:ss (counted with 0 seconds) and whose Uhrzeit is
    // no hh:mm; both are shown with their text.
    std::int64_t oddDurations = 0;
    std::int64_t oddTimes = 0;
    // Selected calls on a day and extension (julian day, Nst) that has calls whose amount the
    // take-over computed from the tariffs, and how many selected amounts were computed.
    using Day = std::pair<std::int32_t, std::int16_t>;
    std::map<Day, std::int64_t> onComputedDays;
    std::int64_t computedAmounts = 0;
    // Further notes printed below the totals (months of which only totals are kept).
    std::vector<QString> notes;

    // Part 0 is Uhrzeit, 1 Dauer, 2 Rufnummer.
    std::string_view rowText(const Row& row, int part) const
    {
        return calls.utf8(row, store::CallStore::TextPart(part));
    }
    // The value a numeric or date column sorts and groups by.
    static std::int64_t key(const Row& row, store::CallColumn column);
    // Checked sums: an overflow is marked on the totals, never wrapped round.
    static void addTo(Totals& totals, const Row& row);
    static void addTo(Totals& totals, const Totals& more);
};

} // namespace orvan::reports
