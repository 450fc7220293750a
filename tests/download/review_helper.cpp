// A child process that the tests kill part-way.
//   review_helper takeover-loop DB      takes 10 000 calls over into DB again and again, each
//                                       time under a new journal id, printing "committed N"
//   review_helper download-wait DB      downloads through the serial port of the settings
//                                       into the review dialog, prints "waiting N" once the
//                                       dialog shows N calls, and waits for a decision
#include "download/core/Com.h"
#include "download/core/PbxLine.h"
#include "download/core/TakeOver.h"
#include "download/widgets/DownloadReview.h"
#include "tests/support/PbxLines.h"
#include "tests/support/ScriptedPrompter.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

using namespace orvan;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The program's own name: its data folder holds the journals.
    QApplication::setApplicationName(QStringLiteral("Orvan 308 VUV"));
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == u"download-wait") {
        store::Maske maske(args[2]);
        if (Status s = maske.load(); !s) {
            std::fprintf(stderr, "%s\n", qPrintable(s.error()));
            return 1;
        }
        download::Com com;
        test::ScriptedPrompter prompter;
        prompter.onAsk = [](const test::ScriptedPrompter::Asked& asked) {
            std::fprintf(stderr, "asked: %s\n", qPrintable(asked.text));
        };
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&poll] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<download::AktuelleVerb*>(w);
                    dialog && dialog->isVisible()) {
                    poll.stop();
                    std::printf("waiting %d\n", dialog->newCalls().rowCount());
                    std::fflush(stdout);
                }
        });
        poll.start(20);
        download::runDownloadReview(nullptr, maske, com, prompter);
        return 0;
    }
    if (args.size() == 3 && args[1] == u"takeover-loop") {
        store::Maske maske(args[2]);
        if (Status s = maske.load(); !s) {
            std::fprintf(stderr, "%s\n", qPrintable(s.error()));
            return 1;
        }
        std::vector<download::JournalCall> calls;
        for (int n = 0; n < 10000; ++n)
            calls.push_back({n, download::parsePbxLine(test::goodLine(n))});
        for (int round = 1;; ++round) {
            auto outcome = download::takeOver(
                maske,
                QStringLiteral("loop-%1-%2").arg(QCoreApplication::applicationPid()).arg(round),
                calls);
            if (!outcome || outcome->stored.size() != calls.size()) {
                std::fprintf(stderr, "%s\n",
                             qPrintable(!outcome ? outcome.error()
                                        : outcome->rejected.empty()
                                            ? QStringLiteral("not all stored")
                                            : outcome->rejected[0].reason));
                return 1;
            }
            std::printf("committed %d\n", round);
            std::fflush(stdout);
        }
    }
    std::fprintf(stderr, "usage: review_helper takeover-loop DB\n");
    return 2;
}
