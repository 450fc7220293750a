// Figures for the call database: load and sort of the call list against a plain table scan.
// Usage: orvan-bench [N ...]   (default 10000 100000 1000000)
// Scan and load run in turn five times at each size; the figures are their medians.
#include "store/CallListModel.h"
#include "store/CallTable.h"
#include "store/Maske.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "bench/Sizes.h"
#include "bench/SyntheticCalls.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace orvan;

namespace {

// The floor: a minimal C-API scan, without a mutex and with one column call per value (the
// text of a text, the integer of a number), nothing kept.
double plainScan(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                    SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM \"Gesprächsdaten\"", -1, &select, nullptr);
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
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (checksum == 42)
        std::puts("");
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const std::vector<long> sizes = bench::sizesFrom(argc, argv);
    QTemporaryDir dir;
    std::printf("%10s %10s %10s %7s %9s %s\n", "calls", "scan ms", "load ms", "ratio", "B/call",
                "sort ms by column 1..7");
    for (long n : sizes) {
        const QString path = dir.filePath(QStringLiteral("bench%1.mdb").arg(n));
        if (!bench::makeSyntheticDatabase(path, n))
            return 1;
        plainScan(path); // warm the page cache for both runs alike
        std::vector<double> scans, loads;
        store::Maske maske(path);
        (void)maske.load();
        store::CallListModel model;
        QElapsedTimer timer;
        for (int run = 0; run < 5; ++run) {
            scans.push_back(plainScan(path));
            store::CallListModel fresh;
            timer.start();
            if (Status s = fresh.load(maske); !s) {
                std::fprintf(stderr, "%s\n", qPrintable(s.error()));
                return 1;
            }
            loads.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        (void)model.load(maske);
        const double scan = median(scans);
        const double load = median(loads);
        std::printf("%10ld %10.1f %10.1f %7.2f %9.1f", n, scan, load, load / scan,
                    double(model.memoryUsage()) / double(n));
        for (int c = 0; c < store::CallColumnCount; ++c) {
            timer.restart();
            model.sort(c, c % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
            std::printf(" %7.1f", double(timer.nsecsElapsed()) / 1e6);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
