// Figures for the import of an old Jet database: N generated calls read by the Jet reader and
// taken over into a new database, against a floor of the bare reading scan plus a C-API insert
// of the same rows in one transaction with synchronous=FULL. Each phase's added memory is its
// peak resident size minus the resident size before it.
// Usage: orvan-bench-import [N...] [--runs R]   (default 10000 100000 1000000, 3 runs: medians;
// each N in a process of its own)
#include "import/core/JetFile.h"
#include "import/core/LegacyImport.h"
#include "store/CallTable.h"
#include "tests/support/JetWriter.h"

#include "bench/Sizes.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace orvan;

namespace {

// The i-th generated call as the old file holds it, and as its columns are stored.
struct GeneratedCall
{
    int day = 0; // since 30.12.1899
    char uhrzeit[8];
    char rufnummer[16];
    int nst = 0;
    int einheiten = 0;
    std::int64_t betrag = 0;

    // Every field depends on i alone, so the generated Jet file and the C-API insert get identical
    // rows without sharing a list. For i = 100: day 34702 (3.1.1995), 01:40, number 03010000100,
    // nst 5, einheiten 3, betrag 120000.
    explicit GeneratedCall(long i)
    {
        // Forty calls share a day, so a million calls spread over 25000 days.
        day = int(QDate(1899, 12, 30).daysTo(QDate(1995, 1, 1)) + i / 40);
        std::snprintf(uhrzeit, sizeof uhrzeit, "%02ld:%02ld", i / 60 % 24, i % 60);
        std::snprintf(rufnummer, sizeof rufnummer, "0301%07ld", i % 10000000);
        nst = int(1 + i % 8);
        einheiten = int(i % 97);
        betrag = std::int64_t(i) * 1200;
    }
};

const char kDauer[] = "00:01:00";

test::JetTableSpec generatedTable(long n)
{
    test::JetTableSpec table = test::callTableSpec({});
    table.generatedRows = n;
    // The table carries a row count and this function in place of finished rows. The cells must
    // keep the order of the seven parameters bound in insert, and the day goes in as a double
    // counted from 30.12.1899.
    table.generate = [](std::int64_t i, std::vector<test::JetCell>& cells) {
        const GeneratedCall c{long(i)};
        cells = {double(c.day),
                 QString::fromLatin1(c.uhrzeit),
                 QString::fromLatin1(kDauer),
                 test::JetCell{std::int64_t(c.nst)},
                 QString::fromLatin1(c.rufnummer),
                 test::JetCell{std::int64_t(c.einheiten)},
                 test::JetCell{c.betrag}};
    };
    return table;
}

// Returns one kB figure of this process from Linux's status file. A line such as "VmRSS:   5120
// kB" loses its key, is trimmed and yields 5120. An unreadable file or a missing field gives 0.
long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct Phase
{
    // Stays negative when the work failed; run tests for that before it uses any figure.
    double seconds = -1;
    long addedKb = 0; // peak resident size during the phase minus the resident size before it
};

long processPeakKb = 0; // the largest peak of any phase

// Runs work with the peak resident size reset to the present one first.
Phase measure(const std::function<bool()>& work)
{
    // Hands free heap pages back to the system first. Otherwise the work could reuse memory left
    // by an earlier phase, already counted in the starting size, and its own need would look too
    // small.
    malloc_trim(0);
    // Writing 5 here makes Linux set VmHWM, the peak resident size, back to the present size. This
    // must come before the work, or the peak of an earlier phase would be charged to this one.
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    const long before = statusKb("VmRSS");
    QElapsedTimer timer;
    timer.start();
    const bool ok = work();
    Phase p;
    p.seconds = ok ? timer.nsecsElapsed() / 1e9 : -1;
    const long peak = statusKb("VmHWM");
    // The reset above wipes the kernel's own record, so the peak over all phases has to be carried
    // along here.
    processPeakKb = std::max(processPeakKb, peak);
    p.addedKb = std::max(0L, peak - before);
    return p;
}

bool scan(const QString& path, long n)
{
    auto file = importing::JetFile::open(path);
    if (!file)
        return false;
    auto table = file->table(store::kCallTable);
    if (!table)
        return false;
    std::vector<importing::JetValue> values;
    long rows = 0;
    while (table->next(values))
        ++rows;
    // A reader that stops early or returns extra rows fails the phase instead of giving a
    // flattering time.
    return rows == n;
}

// The same rows as the import stores them, straight through the C API.
bool insert(const QString& path, long n)
{
    sqlite3* db = nullptr;
    // Without the create flag the file must already exist with its table, which run sees to. One
    // thread uses the connection, so SQLite's mutexes are left out.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "PRAGMA synchronous=FULL; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO \"Gesprächsdaten\" VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1,
                       &statement, nullptr);
    // A failed prepare leaves the statement null; the loop is then skipped and the function
    // returns false.
    bool ok = statement != nullptr;
    const QDate origin(1899, 12, 30);
    char datum[16];
    for (long i = 0; ok && i < n; ++i) {
        const GeneratedCall c(i);
        const QDate d = origin.addDays(c.day);
        std::snprintf(datum, sizeof datum, "%04d-%02d-%02d", d.year(), d.month(), d.day());
        // SQLITE_STATIC makes SQLite read these buffers in place without a copy, so datum and c
        // must stay unchanged until the step below has run.
        sqlite3_bind_text(statement, 1, datum, -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 2, c.uhrzeit, -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 3, kDauer, -1, SQLITE_STATIC);
        sqlite3_bind_int(statement, 4, c.nst);
        sqlite3_bind_text(statement, 5, c.rufnummer, -1, SQLITE_STATIC);
        sqlite3_bind_int(statement, 6, c.einheiten);
        sqlite3_bind_int64(statement, 7, c.betrag);
        ok = sqlite3_step(statement) == SQLITE_DONE;
        // A statement has to be reset before it can take new bindings for the next row.
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    // The commit is part of the measured time, since the full sync to disk happens there. After a
    // failed row it is skipped, and closing the connection rolls the transaction back.
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Takes a copy so the caller's run order survives sorting. The list must not be empty; with an
// even count the upper middle value is taken, so of 4 runs the third smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
long median(std::vector<long> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures
{
    std::vector<double> scan, insert, import;
    std::vector<long> scanKb, insertKb, importKb;
};

bool run(long n, int runs)
{
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("Alt.mdb"));
    // The old file is written once and read by all runs; its cost is printed but stays out of the
    // ratio.
    const Phase written = measure([&] { return test::writeJet3(old, {generatedTable(n)}); });
    if (written.seconds < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(old));
        return false;
    }
    Figures f;
    for (int r = 0; r < runs; ++r) {
        const Phase s = measure([&] { return scan(old, n); });
        const QString floorPath = dir.filePath(QStringLiteral("floor.mdb"));
        QFile::remove(floorPath);
        // The floor's database is created outside the measured phase, whereas the import below has
        // to create its target within its own.
        if (!store::createCallDatabase(floorPath))
            return false;
        const Phase i = measure([&] { return insert(floorPath, n); });
        const QString target = dir.filePath(QStringLiteral("Neu.mdb"));
        QFile::remove(target);
        QString error;
        // measure only learns success or failure, so the error text is carried out through the
        // captured string. Storing fewer than n calls counts as failure too.
        const Phase m = measure([&] {
            auto outcome = importing::convertToNewDatabase(old, target);
            if (!outcome)
                error = outcome.error();
            return outcome && outcome->stored == n;
        });
        if (s.seconds < 0 || i.seconds < 0 || m.seconds < 0) {
            std::fprintf(stderr, "%ld calls: failed (scan %.3f, insert %.3f, import %.3f) %s\n", n,
                         s.seconds, i.seconds, m.seconds, qPrintable(error));
            return false;
        }
        f.scan.push_back(s.seconds);
        f.insert.push_back(i.seconds);
        f.import.push_back(m.seconds);
        f.scanKb.push_back(s.addedKb);
        f.insertKb.push_back(i.addedKb);
        f.importKb.push_back(m.addedKb);
    }
    const double scanS = median(f.scan), insertS = median(f.insert), importS = median(f.import);
    // The import has to both read and store, so its floor is the sum of both medians. With a scan
    // of 0.2 s, an insert of 0.6 s and an import of 1.2 s the ratio is 1.50.
    const double floor = scanS + insertS;
    // For example, 10240 KB added over 100000 calls is about 105 bytes a call.
    const auto perCall = [n](long kb) { return double(kb) * 1024.0 / double(n); };
    std::printf("import of %ld calls from a Jet 3 file (%.1f MB; medians of %d runs)\n", n,
                double(QFile(old).size()) / 1e6, runs);
    std::printf("  writing the test file  %8.3f s  %6.1f MB added (%.0f B a call)\n",
                written.seconds, written.addedKb / 1024.0, perCall(written.addedKb));
    std::printf("  reader scan            %8.3f s  %6.1f MB added (%.0f B a call)\n", scanS,
                median(f.scanKb) / 1024.0, perCall(median(f.scanKb)));
    std::printf("  C-API insert           %8.3f s  %6.1f MB added (%.0f B a call)\n", insertS,
                median(f.insertKb) / 1024.0, perCall(median(f.insertKb)));
    std::printf("  import into a new file %8.3f s  %6.1f MB added (%.0f B a call)\n", importS,
                median(f.importKb) / 1024.0, perCall(median(f.importKb)));
    std::printf("  ratio to the floor (scan + insert, %.3f s): %.2f; %.2f us a call\n", floor,
                importS / floor, importS / double(n) * 1e6);
    std::printf("  peak of the whole process    %.1f MB\n", processPeakKb / 1024.0);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    // The callback answers 0 for an argument it does not handle and 2 for --runs together with its
    // value. Text that is no number reads as 0 and is raised to 1, so the medians have at least
    // one run.
    const std::vector<long> sizes = bench::sizesFrom(argc, argv, 1, [&](int i) {
        if (std::strcmp(argv[i], "--runs") != 0 || i + 1 >= argc)
            return 0;
        runs = std::max(1, std::atoi(argv[i + 1]));
        return 2;
    });
    // A single size is measured right here. This also ends the recursion, since each child started
    // below is given exactly one size.
    if (sizes.size() == 1)
        return run(sizes[0], runs) ? 0 : 1;
    // Each size in a process of its own, so that no size reuses the memory of one before it.
    for (long n : sizes)
        if (QProcess::execute(
                QCoreApplication::applicationFilePath(),
                {QString::number(n), QStringLiteral("--runs"), QString::number(runs)}) != 0)
            return 1;
    return 0;
}
