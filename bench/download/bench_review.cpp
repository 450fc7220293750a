// Figures for the take-over: N new calls from a journal into a database that already holds
// M calls, in one transaction, beside the floor of a plain C-API insert of the same rows in one
// transaction with synchronous=FULL into a copy of the same file. The take-over runs on a
// connection whose whole-file check ran before (as the programs run it while the download
// runs or when the review opens); that check's own cost is printed beside it, and so is a
// take-over on a fresh connection, which runs the check itself, and the nightly job's: a fresh
// connection (a new process each night) on a file left unchanged since the last take-over, whose
// check is remembered for the file's stamp. Medians of five runs, each on its own copy of the
// file.
// Usage: orvan-bench-review [NEW [EXISTING...]]   (default 10000 into 10000, 100000, 1000000)
#include "download/core/Journal.h"
#include "download/core/TakeOver.h"
#include "store/Call.h"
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
#include <cstdlib>
#include <string>
#include <vector>

using namespace orvan;

namespace {

// n PBX lines of 64 bytes, as the exchange sends them.
QByteArray pbxLines(long n, long base = 0)
{
    QByteArray bytes;
    char line[80];
    for (long i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line,
                      " %02ld.12.26 %02ld:%02ld 00:%02ld:%02ld  %ld %20s %5ld %4ld,%02ld\r\n",
                      1 + i % 28, i / 60 % 24, i % 60, i % 60, i * 7 % 60, 1 + i % 8,
                      qPrintable(QStringLiteral("0301%1").arg(base + i, 7, 10, QLatin1Char('0'))),
                      1 + i % 97, (1 + i % 97) * 12 / 100, (1 + i % 97) * 12 % 100);
        bytes.append(line, 64);
    }
    return bytes;
}

// The same rows through the C API alone: the least a take-over of them can cost.
double insertFloorMs(const QString& path, const std::vector<store::CallRecord>& rows)
{
    struct Bound
    {
        std::string datum, uhrzeit, dauer, rufnummer;
        int nst, einheiten;
        long long betrag;
    };
    std::vector<Bound> bound;
    bound.reserve(rows.size());
    for (const store::CallRecord& r : rows)
        bound.push_back({r.datum ? r.datum->toString(Qt::ISODate).toStdString() : std::string(),
                         r.uhrzeit.toStdString(), r.dauer.toStdString(), r.rufnummer.toStdString(),
                         r.nst.value_or(0), r.einheiten.value_or(0), r.betrag.value_or(0)});
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO \"Gesprächsdaten\" VALUES (?,?,?,?,?,?,?)", -1, &insert,
                       nullptr);
    for (const Bound& b : bound) {
        sqlite3_bind_text(insert, 1, b.datum.data(), int(b.datum.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, b.uhrzeit.data(), int(b.uhrzeit.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, b.dauer.data(), int(b.dauer.size()), SQLITE_STATIC);
        sqlite3_bind_int(insert, 4, b.nst);
        sqlite3_bind_text(insert, 5, b.rufnummer.data(), int(b.rufnummer.size()), SQLITE_STATIC);
        sqlite3_bind_int(insert, 6, b.einheiten);
        sqlite3_bind_int64(insert, 7, b.betrag);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const long fresh = argc > 1 ? std::atol(argv[1]) : 10000;
    const std::vector<long> sizes = bench::sizesFrom(argc, argv, 2);
    QTemporaryDir dir;

    QElapsedTimer timer;
    timer.start();
    auto journal = download::DownloadJournal::create(dir.filePath(QStringLiteral("journal")));
    if (!journal) {
        std::fprintf(stderr, "%s\n", qPrintable(journal.error()));
        return 1;
    }
    const QByteArray bytes = pbxLines(fresh);
    // One append per 64 bytes: what a line that arrives at 9600 baud costs at most.
    for (qsizetype at = 0; at < bytes.size(); at += 64)
        if (Status s = (*journal)->append(QByteArrayView(bytes).sliced(at, 64)); !s) {
            std::fprintf(stderr, "%s\n", qPrintable(s.error()));
            return 1;
        }
    const double journalMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("journal: %ld lines appended and synced one by one in %.1f ms (%.3f ms a line)\n",
                fresh, journalMs, journalMs / double(fresh));
    auto calls = download::readJournal((*journal)->path());
    const auto key = download::journalKey((*journal)->path());
    if (!calls || !key) {
        std::fprintf(stderr, "the journal cannot be read back\n");
        return 1;
    }
    // The next night's calls, in a journal of their own.
    auto nextJournal = download::DownloadJournal::create(dir.filePath(QStringLiteral("next")));
    if (!nextJournal || !(*nextJournal)->append(pbxLines(fresh, 5000000)))
        return 1;
    auto nextCalls = download::readJournal((*nextJournal)->path());
    const auto nextKey = download::journalKey((*nextJournal)->path());
    if (!nextCalls || !nextKey)
        return 1;
    std::vector<store::CallRecord> rows;
    for (const download::JournalCall& call : *calls)
        if (auto record = store::parseCall(call.texts))
            rows.push_back(*record);

    constexpr int kRuns = 5;
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto fail = [](const QString& what) {
        std::fprintf(stderr, "%s\n", qPrintable(what));
        std::exit(1);
    };
    std::printf("%10s %10s %14s %10s %8s %10s %14s %10s %10s\n", "new", "existing", "take-over ms",
                "floor ms", "ratio", "check ms", "unchecked ms", "nightly ms", "again ms");
    for (long existing : sizes) {
        const QString filled = dir.filePath(QStringLiteral("filled%1.mdb").arg(existing));
        if (Status s = store::createCallDatabase(filled); !s)
            fail(s.error());
        bench::fillSyntheticCalls(filled, existing);
        std::vector<double> floorMs, checkMs, takeOverMs, uncheckedMs, nightlyMs, againMs;
        for (int run = 0; run < kRuns; ++run) {
            const QString copy = dir.filePath(QStringLiteral("floor%1.mdb").arg(existing));
            const QString db = dir.filePath(QStringLiteral("bench%1.mdb").arg(existing));
            const QString cold = dir.filePath(QStringLiteral("cold%1.mdb").arg(existing));
            for (const QString& file : {copy, db, cold}) {
                QFile::remove(file);
                QFile::copy(filled, file);
            }
            floorMs.push_back(insertFloorMs(copy, rows));

            // Checked ahead, as while the download runs; then the take-over itself.
            store::Maske maske(db);
            if (Status s = maske.load(); !s)
                fail(s.error());
            timer.restart();
            if (Status s = maske.Data.checkBeforeWriting(); !s)
                fail(s.error());
            checkMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            timer.restart();
            auto outcome = download::takeOver(maske, *key, *calls);
            takeOverMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!outcome || outcome->stored.size() != size_t(fresh))
                fail(outcome ? QStringLiteral("take-over: not all stored") : outcome.error());
            timer.restart();
            auto again = download::takeOver(maske, *key, *calls);
            againMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!again || again->alreadyStored.size() != size_t(fresh))
                fail(QStringLiteral("the same journal again stored something"));

            // A fresh connection: the take-over runs the check itself.
            store::Maske unchecked(cold);
            if (Status s = unchecked.load(); !s)
                fail(s.error());
            timer.restart();
            auto whole = download::takeOver(unchecked, *key, *calls);
            uncheckedMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!whole || whole->stored.size() != size_t(fresh))
                fail(QStringLiteral("take-over on a fresh connection failed"));

            // The next night: another fresh connection on the file as the last one left it.
            store::Maske nightly(cold);
            if (Status s = nightly.load(); !s)
                fail(s.error());
            timer.restart();
            auto next = download::takeOver(nightly, *nextKey, *nextCalls);
            nightlyMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!next || next->stored.size() != size_t(fresh))
                fail(QStringLiteral("the next night's take-over failed"));
        }
        const double t = median(takeOverMs);
        const double f = median(floorMs);
        std::printf("%10ld %10ld %14.1f %10.1f %8.2f %10.1f %14.1f %10.1f %10.1f\n", fresh,
                    existing, t, f, t / f, median(checkMs), median(uncheckedMs), median(nightlyMs),
                    median(againMs));
    }
    return 0;
}
