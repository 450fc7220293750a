/*
 * Fetches the calls from the exchange, stores them in the database and records how the run ended.
 * downloadOnce takes the port lock, opens the database and starts the journal before it uses the
 * line, because the exchange deletes what it hands out. After that it keeps going as far as it
 * can: calls received before a line failure are still taken over, and the failure is returned at
 * the end. cmdDownload wraps it and writes the state, using the stored count and the last message
 * of Context::fail.
 */
#include "cli/Command.h"

#include "common/Plural.h"
#include "common/PortLock.h"
#include "common/Settings.h"
#include "download/core/CollectorState.h"
#include "download/core/Com.h"
#include "download/core/DownloadJob.h"
#include "download/core/DownloadRun.h"
#include "download/core/NewCallsModel.h"
#include "store/Maske.h"

#include <algorithm>
#include <future>

namespace orvan::cli {

namespace {

// stored is set only once a take-over has succeeded; on the earlier exits it keeps the caller's
// value. It can be above zero together with a failure code.
int downloadOnce(Context& c, const Arguments& args, qint64& stored)
{
    // Any saved value other than "1" means port 2, whereas --port accepts only "1" or "2".
    int port = common::Settings::read(common::kComPortKey, QStringLiteral("2")) == u"1" ? 1 : 2;
    if (args.has(QStringLiteral("port"))) {
        const QString text = args.value(QStringLiteral("port"));
        if (text != u"1" && text != u"2")
            return c.fail(
                BadArguments,
                QStringLiteral("Ungültiger Port \"%1\" bei --port (erlaubt: 1 oder 2).").arg(text));
        port = text.toInt();
    }
    // One download at a time. The windowed program may be open meanwhile; only while it
    // downloads or shows its own download for review is the line taken.
    common::PortLock lock;
    // The two codes differ in effect: cmdDownload leaves the recorded state alone for WindowBusy
    // but records SerialFailure. The lock is a local variable, so it lasts through the take-over
    // until the function returns.
    if (!lock.acquire()) {
        if (common::windowedProgramBusy())
            return c.fail(WindowBusy,
                          QStringLiteral("Das Programm Orvan 308 VUV lädt gerade selbst die "
                                         "Verbindungsdaten oder zeigt sie zur Übernahme an; "
                                         "bitte später noch einmal versuchen."));
        return c.fail(SerialFailure, QStringLiteral("Es läuft schon ein Download von der Anlage."));
    }

    // Refuse before the exchange hands out (and deletes) its calls when they could not be kept.
    const QString path = databaseToOpen(c, args);
    auto maske = openForWriting(path);
    if (!maske)
        return c.fail(DatabaseFailure, maske.error());
    // Started after the database has opened, so that a database that cannot be written leaves no
    // journal behind.
    auto job = download::DownloadJob::start();
    if (!job)
        return c.fail(
            DatabaseFailure,
            QStringLiteral("Das Download-Journal kann nicht angelegt werden: %1").arg(job.error()));
    (*job)->setFromCommandLine();

    // The database's whole-file check runs beside the download, which waits on the line for
    // seconds; the take-over then finds it done. Nothing else uses the connection meanwhile,
    // and a failed check is found again, and reported, by the take-over.
    std::future<Status> checked = std::async(
        std::launch::async, [&data = (*maske)->Data] { return data.checkBeforeWriting(); });
    download::Com com;
    com.CommPort = port;
    if (args.has(QStringLiteral("device")))
        com.Device = args.value(QStringLiteral("device"));
    const download::DownloadedCalls& got =
        (*job)->download([&com](download::NewCallsModel& list, download::ReceiveJournal& journal) {
            // The journal is attached before the first character can arrive and detached before
            // the lambda ends, since com lives longer than this call. The report is built in
            // between, while the journal is still attached.
            com.setJournal(&journal);
            const QString failure = download::runDownload(com, list);
            const download::RunReport report{failure, com.journalError()};
            com.setJournal(nullptr);
            return report;
        });
    const QString journalPath = (*job)->journalPath();
    // Context::fail prints an error as one line, so line breaks and runs of spaces become single
    // spaces: "A\r\nB" turns into "A B".
    const QString failure =
        QString(got.runFailure).replace(u'\r', u' ').replace(u'\n', u' ').simplified();
    // Ends here only if no call came in. The check may still be running then: checked is declared
    // after maske and so destroyed first, and the destructor of a future from std::async waits for
    // its task, which keeps the database alive until the check is done.
    if (got.calls.empty() && !failure.isEmpty())
        return c.fail(SerialFailure, failure);
    c.out << QStringLiteral("Gelesen: %1 von %2")
                 .arg(common::verbindungen(qint64(got.calls.size())), com.deviceName())
          << '\n';
    // Pushes the count out before the notes, as err is flushed with each line and would otherwise
    // overtake it on a shared terminal.
    c.out.flush();
    const QStringList notes = download::downloadNotes(got, journalPath);
    for (const QString& note : notes)
        c.err << kProgram << ": " << note << Qt::endl;

    // A call that is not in the journal exists only here until it is stored: if it cannot
    // be, its texts at least go to the log.
    const auto printUnjournalled = [&](const std::vector<int>& indices) {
        for (int i : indices) {
            const download::JournalCall& call = got.calls[size_t(i)];
            // A negative line marks a call that the journal does not hold.
            if (call.line < 0)
                c.err << kProgram << ": "
                      << QStringLiteral("Nicht im Journal: %1")
                             .arg(QStringList(call.texts.begin(), call.texts.end()).join(u';'))
                      << Qt::endl;
        }
    };
    (void)checked.get();
    // The get above has waited for the check to finish, so the take-over does not share the
    // connection with it.
    auto outcome = (*job)->takeOver(**maske, got.calls);
    if (!outcome) {
        // No single call was rejected, the take-over failed as a whole, so every index is passed
        // on and printUnjournalled picks out those without a journal line.
        std::vector<int> all(got.calls.size());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = int(i);
        printUnjournalled(all);
        // With 5 calls of which 2 are not in the journal, the message says that 5 - 2 = 3 remain
        // in the journal and 2 stand only in the output above.
        return c.fail(
            DatabaseFailure,
            got.notInJournal > 0
                ? QStringLiteral("%1 Von %2 %3 im Journal \"%4\"; %5 nur oben in "
                                 "dieser Ausgabe.")
                      .arg(outcome.error())
                      .arg(common::verbindungen(qint64(got.calls.size())))
                      .arg(common::plural(qint64(got.calls.size()) - got.notInJournal,
                                          QStringLiteral("bleibt %1"), QStringLiteral("bleiben %1"))
                               .arg(qint64(got.calls.size()) - got.notInJournal))
                      .arg(journalPath)
                      .arg(common::plural(got.notInJournal, QStringLiteral("%1 steht"),
                                          QStringLiteral("%1 stehen"))
                               .arg(got.notInJournal))
                : QStringLiteral("%1 Die Verbindungen bleiben im Journal \"%2\".")
                      .arg(outcome.error(), journalPath));
    }
    stored = qint64(outcome->stored.size());
    const bool complete = reportTakeOver(c, *outcome, got.calls);
    // Runs even if calls were rejected or the line failed; its result affects the exit code only
    // at the last return, when nothing else went wrong.
    const bool retained = applyRetention(c, (*maske)->Data);
    std::vector<int> refused;
    for (const download::RejectedCall& call : outcome->rejected)
        refused.push_back(call.index);
    printUnjournalled(refused);
    // Said on err only; the exit code stays as the checks below decide it.
    if (!(*job)->finishError().isEmpty())
        c.err << kProgram << ": " << (*job)->finishError() << Qt::endl;
    // From here the first matching problem sets the exit code: line failure, rejected calls,
    // journal error, damaged characters, then retention. Rejected calls have been printed by now,
    // so they are not lost behind a line failure.
    if (!failure.isEmpty())
        return c.fail(SerialFailure, failure);
    if (!complete) {
        // Splits the rejected calls by where they can still be found: of 4 refused with 1
        // unjournalled, 3 remain in the journal and 1 only in the output above.
        const auto unjournalled = std::count_if(
            refused.begin(), refused.end(), [&](int i) { return got.calls[size_t(i)].line < 0; });
        return c.fail(
            NotAllHandled,
            unjournalled > 0
                ? QStringLiteral("%1 nicht gespeichert: %2 im Journal \"%3\", %4 nur "
                                 "oben in dieser Ausgabe.")
                      .arg(common::verbindungen(qint64(refused.size())))
                      .arg(common::plural(qsizetype(refused.size()) - unjournalled,
                                          QStringLiteral("%1 bleibt"), QStringLiteral("%1 bleiben"))
                               .arg(qsizetype(refused.size()) - unjournalled))
                      .arg(journalPath)
                      .arg(common::plural(unjournalled, QStringLiteral("%1 steht"),
                                          QStringLiteral("%1 stehen"))
                               .arg(unjournalled))
                : QStringLiteral("%1 nicht gespeichert; sie bleiben im Journal \"%2\".")
                      .arg(common::verbindungen(qint64(refused.size())))
                      .arg(journalPath));
    }
    // No call was rejected if this point is reached, so the message can say that all are stored.
    // The incomplete journal still keeps the run from counting as a success.
    if (!got.journalError.isEmpty())
        return c.fail(NotAllHandled,
                      QStringLiteral("Gespeichert sind alle %1, %2 davon nicht im Journal, "
                                     "das nicht vollständig geschrieben werden konnte.")
                          .arg(common::verbindungen(qint64(got.calls.size())))
                          .arg(got.notInJournal));
    if (!got.damaged.empty())
        return c.fail(NotAllHandled,
                      QStringLiteral("Im Journal \"%1\" stehen beschädigte Zeichen; sie können "
                                     "zu einer Verbindung gehört haben.")
                          .arg(journalPath));
    return retained ? Success : DatabaseFailure;
}

// The download's end is recorded where the window's status line and `status` see it.
int cmdDownload(Context& c, const Arguments& args)
{
    qint64 stored = 0;
    const int code = downloadOnce(c, args, stored);
    // These runs ended before the line was used, so the state of the previous download stays in
    // place.
    if (code == BadArguments || code == WindowBusy)
        return code;
    // A run that stored 10 calls and then lost the line is recorded with the count 10 and the
    // failure text. If recording fails, that is only printed and the download's own code is
    // returned.
    if (Status s = download::recordDownloadState(QDateTime::currentDateTime(), stored,
                                                 code == Success ? QString() : c.lastFailure);
        !s)
        c.err << kProgram << ": " << s.error() << Qt::endl;
    return code;
}

} // namespace

Command downloadCommand()
{
    return Command{
        QStringLiteral("download"),
        QStringLiteral("download [--db PFAD] [--port 1|2] [--device GERÄT]"),
        QStringLiteral("Holt die Verbindungen aus der Anlage (mit den Zeiten des "
                       "Fensterprogramms) und übernimmt\n"
                       "alle in die Datenbank. Jedes empfangene Zeichen steht vorher im "
                       "Download-Journal; was nicht\n"
                       "gespeichert werden kann, bleibt dort als offen. Ohne --port gilt die "
                       "Einstellung \"Com Port\",\n"
                       "ohne --device die Einstellung \"Com1 Device\" bzw. \"Com2 Device\"."),
        {{QStringLiteral("db"), QStringLiteral("port"), QStringLiteral("device")}, {}, 0, 0},
        cmdDownload};
}

} // namespace orvan::cli
