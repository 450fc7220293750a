#pragma once

#include "store/CallTable.h"
#include "store/Totals.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace orvan::reports {

using Totals = store::CallTotals;

// "h:mm:ss" with at least two digits for the hours.
QString formatDuration(std::int64_t seconds);

constexpr std::uint8_t columnBit(store::CallColumn c)
{
    return std::uint8_t(1u << c);
}

// The selected calls of a report, packed: a few dozen bytes a call, texts in one buffer.
struct ReportRows
{
    struct Row
    {
        std::int64_t amount;
        std::int32_t julianDay;
        std::uint32_t textOffset; // Uhrzeit, Dauer, Rufnummer follow each other in text
        std::int32_t seconds;
        std::int16_t nst;
        std::int16_t units;
        std::uint8_t textLength[3];
        std::uint8_t nulls; // columnBit per call column
    };
    // The key of a group or totals-only summary: (empty value, value).
    using GroupKey = std::pair<bool, std::int64_t>;

    std::vector<Row> rows;
    QByteArray text; // UTF-8
    // Totals-only reports keep no rows, only the totals per group.
    std::map<GroupKey, Totals> summary;
    // Rows left out because a value could not be read, and the reason for the first of them.
    std::int64_t unreadable = 0;
    QString firstUnreadable;
    // Selected calls whose Dauer is no h:mm:ss (counted with 0 seconds) and whose Uhrzeit is
    // no hh:mm; both are shown with their text.
    std::int64_t oddDurations = 0;
    std::int64_t oddTimes = 0;

    // Part 0 is Uhrzeit, 1 Dauer, 2 Rufnummer.
    std::string_view rowText(const Row& row, int part) const
    {
        std::uint32_t offset = row.textOffset;
        for (int i = 0; i < part; ++i)
            offset += row.textLength[i];
        return std::string_view(text.constData() + offset, row.textLength[part]);
    }
    // The value a numeric or date column sorts and groups by.
    static std::int64_t key(const Row& row, store::CallColumn column);
    // Checked sums: an overflow is marked on the totals, never wrapped round.
    static void addTo(Totals& totals, const Row& row);
    static void addTo(Totals& totals, const Totals& more);
};

} // namespace orvan::reports
