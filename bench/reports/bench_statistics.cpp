// Figures for the statistics over a large call database: reading the period's calls and
// summing them by extension and month and by number, against a floor of one C-API scan of the
// same rows that sums the same groups (month and extension in an array, numbers through a
// hash) and picks the ten highest. Wall and CPU time, medians of three runs.
// Usage: orvan-bench-statistics [N ...]   (default 10000 100000 1000000)
#include "reports/core/Statistics.h"
#include "store/CallTable.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include "bench/Clock.h"
#include "bench/Sizes.h"
#include "bench/SyntheticCalls.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using namespace orvan;

namespace {

struct Sums
{
    long long count = 0, units = 0, amount = 0, seconds = 0;
};

// The floor: the same period, groups and top ten, with nothing but the C API and a hash.
long long floorScan(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                    SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT Datum, Nst, Rufnummer, Dauer, Einheiten, Betrag FROM "
                       "\"Gesprächsdaten\" WHERE Datum >= '1995-01-01' AND Datum <= '2024-12-31'",
                       -1, &select, nullptr);
    // One row for each month from January 1995 to December 2024, one column for each extension
    // from 1 to 8, all starting at zero.
    std::vector<std::array<long long, 8>> months(30 * 12);
    // The hash: open addressing over indexes into the groups, the numbers' bytes in one arena.
    std::string arena;
    // The number is kept as a position in the arena, because a pointer would dangle once the arena
    // grows.
    struct Group
    {
        size_t at, length;
        Sums sums;
    };
    std::vector<Group> groups;
    // Zero marks a free slot, any other value is a group's index plus one. The size must stay a
    // power of two, as the mask size - 1 replaces the modulo.
    std::vector<unsigned> slots(1024, 0);
    // The reference returned points into groups, so it must be used before the next call, which
    // may add a group and move them.
    const auto find = [&](std::string_view number) -> Sums& {
        // At most half of the slots are filled, so a free one exists and each probe ends. With
        // 1024 slots, 511 groups still pass (1024 > 1024 is false); at 512 the table doubles.
        if ((groups.size() + 1) * 2 > slots.size()) {
            slots.assign(slots.size() * 2, 0);
            for (size_t i = 0; i < groups.size(); ++i) {
                size_t at = std::hash<std::string_view>{}(
                                std::string_view(arena.data() + groups[i].at, groups[i].length)) &
                            (slots.size() - 1);
                // The groups are known to differ, so moving them needs a free slot but no
                // comparison.
                while (slots[at])
                    at = (at + 1) & (slots.size() - 1);
                slots[at] = unsigned(i + 1);
            }
        }
        for (size_t at = std::hash<std::string_view>{}(number) & (slots.size() - 1);;
             at = (at + 1) & (slots.size() - 1)) {
            // A free slot proves that the number is new. Its position is taken before the append,
            // and the size after the push is its index plus one.
            if (!slots[at]) {
                groups.push_back({arena.size(), number.size(), {}});
                arena.append(number);
                slots[at] = unsigned(groups.size());
                return groups.back().sums;
            }
            const Group& g = groups[slots[at] - 1];
            if (std::string_view(arena.data() + g.at, g.length) == number)
                return groups[slots[at] - 1].sums;
        }
    };
    Sums total;
    while (sqlite3_step(select) == SQLITE_ROW) {
        const char* date = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
        const int nst = sqlite3_column_int(select, 1);
        // SQLite's text lasts only until the next step; find copies it into the arena when the
        // number is new.
        const std::string_view number(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)),
                                      size_t(sqlite3_column_bytes(select, 2)));
        const char* d = reinterpret_cast<const char*>(sqlite3_column_text(select, 3));
        Sums add;
        add.count = 1;
        add.units = sqlite3_column_int(select, 4);
        add.amount = sqlite3_column_int64(select, 5);
        // Read by position from HH:MM:SS: 01:02:03 gives 3600 + 120 + 3 = 3723.
        add.seconds = ((d[0] - '0') * 10 + (d[1] - '0')) * 3600 +
                      ((d[3] - '0') * 10 + (d[4] - '0')) * 60 + (d[6] - '0') * 10 + (d[7] - '0');
        const int year =
            (date[0] - '0') * 1000 + (date[1] - '0') * 100 + (date[2] - '0') * 10 + (date[3] - '0');
        // Counts months from January 1995 as 0, so December 2024 is 29 * 12 + 12 - 1 = 359, the
        // last row.
        const int month = (year - 1995) * 12 + (date[5] - '0') * 10 + (date[6] - '0') - 1;
        // Calls outside the table's range are left out here but still count for their number and
        // the total.
        if (nst >= 1 && nst <= 8 && month >= 0 && month < int(months.size()))
            months[size_t(month)][size_t(nst - 1)] += add.amount;
        Sums& s = find(number);
        for (Sums* into : {&s, &total}) {
            into->count += add.count;
            into->units += add.units;
            into->amount += add.amount;
            into->seconds += add.seconds;
        }
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    std::vector<std::pair<long long, size_t>> top;
    top.reserve(groups.size());
    for (size_t i = 0; i < groups.size(); ++i)
        top.emplace_back(groups[i].sums.amount, i);
    const size_t ten = std::min<size_t>(10, top.size());
    // Only the first ten places are put in order, highest amount first; the rest stay unsorted,
    // which costs less than a full sort.
    std::partial_sort(top.begin(), top.begin() + long(ten), top.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    // The figure has no meaning of its own; it gives the total, the month table and the ranking a
    // use. Without any groups top[0] is not touched.
    return total.amount + months[0][0] + (ten ? top[0].first : 0);
}

// Picks a whole run by its wall time, so the CPU time shown belongs to the same run and is not a
// median itself. The list must not be empty; of three runs it takes index 1.
template <typename T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.wallMs < b.wallMs; });
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const std::vector<long> sizes = bench::sizesFrom(argc, argv);
    QTemporaryDir dir;
    std::printf("%10s %14s %14s %14s %14s %8s %8s %6s\n", "calls", "ours wall ms", "ours CPU ms",
                "floor wall ms", "floor CPU ms", "wall", "CPU", "same");
    for (long n : sizes) {
        const QString db = dir.filePath(QStringLiteral("statistics%1.mdb").arg(n));
        if (!bench::makeSyntheticDatabase(db, n))
            return 1;
        long long floorSum = floorScan(db); // warms the page cache for both alike
        std::vector<bench::Spent> ours, floors;
        bool same = true;
        // Floor and program take turns, so a slow phase of the machine is less likely to hit just
        // one of them.
        for (int run = 0; run < 3; ++run) {
            bench::Clock clock;
            floorSum = floorScan(db);
            floors.push_back(clock.spent());
            // Without the restart the floor's time would be counted again in ours.
            clock.restart();
            auto s = reports::readStatistics(db, QDate(1995, 1, 1), QDate(2024, 12, 31), 0,
                                             QDate(2027, 1, 1));
            ours.push_back(clock.spent());
            if (!s) {
                std::fprintf(stderr, "%s\n", qPrintable(s.error()));
                return 1;
            }
            // Compares the number of calls with n in every run; a single run that differs turns
            // the column to NO for this size.
            same = same && s->totals.count == n;
        }
        (void)floorSum;
        const bench::Spent o = median(ours), f = median(floors);
        std::printf("%10ld %14.1f %14.1f %14.1f %14.1f %8.2f %8.2f %6s\n", n, o.wallMs, o.cpuMs,
                    f.wallMs, f.cpuMs, o.wallMs / f.wallMs, o.cpuMs / f.cpuMs, same ? "yes" : "NO");
        std::fflush(stdout);
    }
    return 0;
}
