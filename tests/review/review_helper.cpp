// A child process that the tests kill part-way.
//   review_helper takeover-loop DB   takes 10 000 calls over into DB again and again, each
//                                    time under a new journal id, printing "committed N"
#include "PbxFixture.h"
#include "PbxLine.h"
#include "TakeOver.h"

#include <QCoreApplication>

#include <cstdio>

using namespace orvan;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == u"takeover-loop") {
        store::Maske maske(args[2]);
        if (Status s = maske.load(); !s) {
            std::fprintf(stderr, "%s\n", qPrintable(s.error()));
            return 1;
        }
        std::vector<review::JournalCall> calls;
        // The calls are parsed once and handed to each round unchanged, so the rounds differ only
        // in their journal id.
        for (int n = 0; n < 10000; ++n)
            calls.push_back({n, download::parsePbxLine(test::goodLine(n))});
        for (int round = 1;; ++round) {
            // Process id and round together keep the ids of repeated runs on one DB apart, e.g.
            // loop-4711-1, then loop-4711-2.
            auto outcome = review::takeOver(maske, QStringLiteral("loop-%1-%2").arg(QCoreApplication::applicationPid()).arg(round), calls);
            // Rejected calls are reported inside a successful outcome, so the stored count is
            // compared too: 9 999 of 10 000 already ends the process with 1.
            if (!outcome || outcome->stored.size() != calls.size()) {
                std::fprintf(stderr, "%s\n", qPrintable(!outcome ? outcome.error()
                                                    : outcome->rejected.empty() ? QStringLiteral("not all stored")
                                                                                : outcome->rejected[0].reason));
                return 1;
            }
            std::printf("committed %d\n", round);
            // Output to a pipe is buffered in blocks; without the flush a kill would swallow the
            // lines of rounds already committed.
            std::fflush(stdout);
        }
    }
    std::fprintf(stderr, "usage: review_helper takeover-loop DB\n");
    return 2;
}
