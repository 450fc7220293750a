// Figures for the call list's filter: each search over all calls, with its totals, against a
// floor measured in the same run (one pass over the packed calls that sums their amounts).
// Usage: orvan-bench-filter [N ...]   (default 10000 100000 1000000)
#include "store/CallFilter.h"
#include "store/CallListModel.h"
#include "store/CallTable.h"
#include "store/Maske.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "bench/Sizes.h"
#include "bench/SyntheticCalls.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace orvan;

namespace {

// Reads every packed row once and returns the milliseconds, the yardstick main divides each
// filter's time by. Both row fields go into the sum so that the pass touches what it reads.
double floorPass(const store::CallListModel& model)
{
    QElapsedTimer timer;
    timer.start();
    std::int64_t sum = 0;
    for (const store::CallStore::Row& row : model.calls().rows())
        sum += row.amount + row.nst;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // The sum has to be used somewhere, or an optimizing build could drop the loop and leave
    // nothing to time.
    if (sum == 42)
        std::puts("");
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const std::vector<long> sizes = bench::sizesFrom(argc, argv);

    store::CallFilter month;
    month.from = QDate(2010, 3, 1);
    month.to = QDate(2010, 3, 31);
    store::CallFilter extension;
    // The extensions are a bit mask: 1u << 4 is 16 and selects one, while the combined case below
    // sets bits 0 and 7, giving 129.
    extension.extensions = 1u << 4;
    store::CallFilter anywhere;
    anywhere.digits = "4711";
    store::CallFilter prefix;
    prefix.digits = "0123";
    prefix.numberMatch = store::CallFilter::NumberMatch::Prefix;
    // Starts as a copy, so the digits 4711 stay in force beside the dates and extensions added
    // here.
    store::CallFilter together = anywhere;
    together.from = QDate(2000, 1, 1);
    together.to = QDate(2009, 12, 31);
    together.extensions = (1u << 0) | (1u << 7);
    // The order counts: all cases run on the same model, so each setFilter starts from the list
    // the one before it left. The default filter comes last and is timed coming from the narrow
    // combined one.
    const struct
    {
        const char* name;
        store::CallFilter filter;
    } cases[] = {
        {"one month", month}, {"one extension", extension}, {"digits anywhere", anywhere},
        {"prefix", prefix},   {"all together", together},   {"cleared", store::CallFilter{}},
    };

    QTemporaryDir dir;
    std::printf("%10s %10s %-16s %10s %10s %8s\n", "calls", "floor ms", "filter", "shown", "ms",
                "ratio");
    for (long n : sizes) {
        const QString path = dir.filePath(QStringLiteral("bench%1.mdb").arg(n));
        if (!bench::makeSyntheticDatabase(path, n))
            return 1;
        store::Maske maske(path);
        (void)maske.load();
        store::CallListModel model;
        if (Status s = model.load(maske); !s) {
            std::fprintf(stderr, "%s\n", qPrintable(s.error()));
            return 1;
        }
        // Sorted before any clock starts, so this first sort is in neither the floor nor the
        // filter times.
        model.sort(store::Datum, Qt::DescendingOrder);
        // This result is dropped: the pass brings the rows into the caches, so the one that counts
        // does not pay for first access.
        floorPass(model);
        const double floor = floorPass(model);
        for (const auto& c : cases) {
            QElapsedTimer timer;
            timer.start();
            model.setFilter(c.filter);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            std::printf("%10ld %10.2f %-16s %10d %10.2f %8.1f\n", n, floor, c.name,
                        model.rowCount(), ms, floor > 0 ? ms / floor : 0.0);
            // Standard output is buffered when it goes to a pipe or file; flushing lets each row
            // appear as soon as it is measured.
            std::fflush(stdout);
        }
    }
    return 0;
}
