// Figures for the call database: load and sort of the call list against a plain table scan
// that uses as many readers (threads, each with its own connection, over its own range of
// rows) as the load does. Wall and CPU time (of all threads).
// Usage: orvan-bench [N ...]   (default 10000 100000 1000000)
// Scan and load run in turn five times at each size; the figures are their medians.
#include "store/CallListModel.h"
#include "store/CallTable.h"
#include "store/Maske.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "bench/Clock.h"
#include "bench/Sizes.h"
#include "bench/SyntheticCalls.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

using namespace orvan;

namespace {

// The floor: a minimal C-API scan of rows first..last, without a mutex and with one column
// call per value (the text of a text, the integer of a number), nothing kept.
long long scanRange(const QString& path, long first, long last)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                    SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM \"Gesprächsdaten\" WHERE rowid BETWEEN ? AND ?", -1,
                       &select, nullptr);
    sqlite3_bind_int64(select, 1, first);
    sqlite3_bind_int64(select, 2, last);
    long long checksum = 0;
    while (sqlite3_step(select) == SQLITE_ROW)
        for (int c = 0; c < 7; ++c) {
            if (c == 3 || c == 5 || c == 6)
                checksum += sqlite3_column_int64(select, c);
            else
                checksum += sqlite3_column_text(select, c)[0];
        }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return checksum;
}

// As many readers as the list's load uses: one per core, at most 8, one per 25 000 rows.
int readersFor(long n)
{
    return int(std::max<long>(
        1, std::min<long>(std::clamp(QThread::idealThreadCount(), 1, 8), n / 25000)));
}

bench::Spent plainScan(const QString& path, long n)
{
    bench::Clock clock;
    const int readers = readersFor(n);
    std::vector<long long> sums(static_cast<size_t>(readers), 0);
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r)
        threads.emplace_back([&, r] {
            sums[size_t(r)] = scanRange(path, 1 + n * r / readers, n * (r + 1) / readers);
        });
    for (std::thread& t : threads)
        t.join();
    const bench::Spent spent = clock.spent();
    if (sums[0] == 42)
        std::puts("");
    return spent;
}

bench::Spent median(std::vector<bench::Spent> values)
{
    std::sort(values.begin(), values.end(),
              [](const bench::Spent& a, const bench::Spent& b) { return a.wallMs < b.wallMs; });
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const std::vector<long> sizes = bench::sizesFrom(argc, argv);
    QTemporaryDir dir;
    std::printf("%10s %8s %10s %10s %7s %10s %10s %7s %9s %s\n", "calls", "readers", "scan ms",
                "load ms", "ratio", "scan CPU", "load CPU", "ratio", "B/call",
                "sort ms by column 1..7");
    for (long n : sizes) {
        const QString path = dir.filePath(QStringLiteral("bench%1.mdb").arg(n));
        if (!bench::makeSyntheticDatabase(path, n))
            return 1;
        plainScan(path, n); // warm the page cache for both runs alike
        std::vector<bench::Spent> scans, loads;
        store::Maske maske(path);
        (void)maske.load();
        store::CallListModel model;
        QElapsedTimer timer;
        for (int run = 0; run < 5; ++run) {
            scans.push_back(plainScan(path, n));
            store::CallListModel fresh;
            bench::Clock clock;
            if (Status s = fresh.load(maske); !s) {
                std::fprintf(stderr, "%s\n", qPrintable(s.error()));
                return 1;
            }
            loads.push_back(clock.spent());
        }
        (void)model.load(maske);
        const bench::Spent scan = median(scans);
        const bench::Spent load = median(loads);
        std::printf("%10ld %8d %10.1f %10.1f %7.2f %10.1f %10.1f %7.2f %9.1f", n, readersFor(n),
                    scan.wallMs, load.wallMs, load.wallMs / scan.wallMs, scan.cpuMs, load.cpuMs,
                    load.cpuMs / scan.cpuMs, double(model.memoryUsage()) / double(n));
        for (int c = 0; c < store::CallColumnCount; ++c) {
            timer.start();
            model.sort(c, c % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
            std::printf(" %7.1f", double(timer.nsecsElapsed()) / 1e6);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
