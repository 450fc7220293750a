// Figures for the call list's filter: each search over all calls, with its totals, against a
// floor measured in the same run (one pass over the packed calls that sums their amounts).
// Usage: orvan-bench-filter [N]   (default 1000000)
#include "store/CallFilter.h"
#include "store/CallListModel.h"
#include "store/CallTable.h"
#include "store/Maske.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "bench/SyntheticCalls.h"

#include <cstdio>
#include <cstdlib>

using namespace orvan;

namespace {

double floorPass(const store::CallListModel& model)
{
    QElapsedTimer timer;
    timer.start();
    std::int64_t sum = 0;
    for (const store::CallStore::Row& row : model.calls().rows())
        sum += row.amount + row.nst;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (sum == 42)
        std::puts("");
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.mdb"));
    if (Status s = store::createCallDatabase(path); !s) {
        std::fprintf(stderr, "%s\n", qPrintable(s.error()));
        return 1;
    }
    bench::fillSyntheticCalls(path, n);
    store::Maske maske(path);
    (void)maske.load();
    store::CallListModel model;
    if (Status s = model.load(maske); !s) {
        std::fprintf(stderr, "%s\n", qPrintable(s.error()));
        return 1;
    }
    model.sort(store::Datum, Qt::DescendingOrder);
    floorPass(model);
    const double floor = floorPass(model);

    store::CallFilter month;
    month.from = QDate(2010, 3, 1);
    month.to = QDate(2010, 3, 31);
    store::CallFilter extension;
    extension.extensions = 1u << 4;
    store::CallFilter anywhere;
    anywhere.digits = "4711";
    store::CallFilter prefix;
    prefix.digits = "0123";
    prefix.numberMatch = store::CallFilter::NumberMatch::Prefix;
    store::CallFilter together = anywhere;
    together.from = QDate(2000, 1, 1);
    together.to = QDate(2009, 12, 31);
    together.extensions = (1u << 0) | (1u << 7);
    const struct
    {
        const char* name;
        store::CallFilter filter;
    } cases[] = {
        {"one month", month}, {"one extension", extension}, {"digits anywhere", anywhere},
        {"prefix", prefix},   {"all together", together},   {"cleared", store::CallFilter{}},
    };

    std::printf("%ld calls, floor (one pass over the calls) %.1f ms\n", n, floor);
    std::printf("%-16s %10s %10s %8s\n", "filter", "shown", "ms", "ratio");
    for (const auto& c : cases) {
        QElapsedTimer timer;
        timer.start();
        model.setFilter(c.filter);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        std::printf("%-16s %10d %10.1f %8.1f\n", c.name, model.rowCount(), ms,
                    floor > 0 ? ms / floor : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
