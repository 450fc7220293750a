// Figures for the take-over: N new calls from a journal into a database that already holds
// M calls, in one transaction (target for 10 000 into 1 000 000: at most 0.5 s).
// Usage: orvan-bench-review [NEW [EXISTING]]   (default 10000 1000000)
#include "download/core/Journal.h"
#include "download/core/TakeOver.h"
#include "store/CallTable.h"
#include "store/Maske.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "bench/SyntheticCalls.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

using namespace orvan;

namespace {

// n PBX lines of 64 bytes, as the exchange sends them.
QByteArray pbxLines(long n)
{
    // The counter i fills the changing fields, and the number after 0301 carries it padded to 7
    // digits, so lines whose other fields repeat still differ. The amount is 12 hundredths per
    // unit: i = 9 gives 10 units and 1,20.
    QByteArray bytes;
    char line[80];
    for (long i = 0; i < n; ++i) {
        // The widths add up to 62 characters plus CR and LF, 64 in all, which leaves room in the
        // buffer for the terminating null. A changed width also changes the 64 in the append below
        // and in main's loop.
        std::snprintf(line, sizeof line,
                      " %02ld.12.26 %02ld:%02ld 00:%02ld:%02ld  %ld %20s %5ld %4ld,%02ld\r\n",
                      1 + i % 28, i / 60 % 24, i % 60, i % 60, i * 7 % 60, 1 + i % 8,
                      qPrintable(QStringLiteral("0301%1").arg(i, 7, 10, QLatin1Char('0'))),
                      1 + i % 97, (1 + i % 97) * 12 / 100, (1 + i % 97) * 12 % 100);
        bytes.append(line, 64);
    }
    return bytes;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const long fresh = argc > 1 ? std::atol(argv[1]) : 10000;
    const long existing = argc > 2 ? std::atol(argv[2]) : 1000000;
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("bench.mdb"));
    if (Status s = store::createCallDatabase(db); !s) {
        std::fprintf(stderr, "%s\n", qPrintable(s.error()));
        return 1;
    }
    // Filled before the timer starts, so the existing calls weigh on the take-over without
    // counting in a measured time.
    bench::fillSyntheticCalls(db, existing);

    QElapsedTimer timer;
    timer.start();
    auto journal = review::DownloadJournal::create(dir.filePath(QStringLiteral("journal")));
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
    // The span covers creating the journal and building the text as well as the appends.
    const double journalMs = double(timer.nsecsElapsed()) / 1e6;

    // Loading the existing calls stays outside the timed part, as does reading the journal.
    store::Maske maske(db);
    if (Status s = maske.load(); !s) {
        std::fprintf(stderr, "%s\n", qPrintable(s.error()));
        return 1;
    }
    auto calls = review::readJournal((*journal)->path());
    // From here the time covers deriving the journal's key and the take-over itself.
    timer.restart();
    const auto key = review::journalKey((*journal)->path());
    auto outcome = review::takeOver(maske, *key, *calls);
    const double takeOverMs = double(timer.nsecsElapsed()) / 1e6;
    // A call recognised as already stored would lower the count too, so figures are printed only
    // if all new calls went in.
    if (!outcome || outcome->stored.size() != size_t(fresh)) {
        std::fprintf(stderr, "take-over failed: %s\n",
                     outcome ? "not all stored" : qPrintable(outcome.error()));
        return 1;
    }
    timer.restart();
    // The same key and calls a second time show how fast recorded calls are recognised. An error
    // here prints as 0 already stored.
    auto again = review::takeOver(maske, *key, *calls);
    const double againMs = double(timer.nsecsElapsed()) / 1e6;

    std::printf("journal: %ld lines appended and synced one by one in %.1f ms (%.3f ms a line)\n",
                fresh, journalMs, journalMs / double(fresh));
    std::printf("take-over: %ld calls into %ld in %.1f ms (target 500 ms)\n", fresh, existing,
                takeOverMs);
    std::printf("same journal again: %zu already stored, found in %.1f ms\n",
                again ? again->alreadyStored.size() : 0, againMs);
    return 0;
}
