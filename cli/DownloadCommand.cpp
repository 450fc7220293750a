#include "cli/Command.h"

#include "common/InstanceGuard.h"
#include "common/PortLock.h"
#include "common/Settings.h"
#include "download/core/Com.h"
#include "download/core/DownloadRun.h"
#include "download/core/Journal.h"
#include "download/core/NewCallsModel.h"
#include "download/core/TakeOver.h"
#include "store/Maske.h"

namespace orvan::cli {

namespace {

int cmdDownload(Context& c, const Arguments& args)
{
    int port = app::Settings::read(app::kComPortKey, QStringLiteral("2")) == u"1" ? 1 : 2;
    if (args.has(QStringLiteral("port"))) {
        const QString text = args.value(QStringLiteral("port"));
        if (text != u"1" && text != u"2")
            return c.fail(
                BadArguments,
                QStringLiteral("Ungültiger Port \"%1\" bei --port (erlaubt: 1 oder 2).").arg(text));
        port = text.toInt();
    }
    // One download at a time, and none while the windowed program runs.
    app::PortLock lock;
    if (!lock.acquire())
        return c.fail(SerialFailure, QStringLiteral("Es läuft schon ein Download von der Anlage."));
    if (app::windowedProgramRuns())
        return c.fail(
            SerialFailure,
            QStringLiteral(
                "Das Programm Orvan 308 VUV läuft; bitte dort laden oder es zuerst beenden."));

    // Refuse before the exchange hands out (and deletes) its calls when they could not be kept.
    const QString path = databasePath(args);
    auto maske = openForWriting(path);
    if (!maske)
        return c.fail(DatabaseFailure, maske.error());
    auto journal = review::DownloadJournal::create();
    if (!journal)
        return c.fail(DatabaseFailure,
                      QStringLiteral("Das Download-Journal kann nicht angelegt werden: %1")
                          .arg(journal.error()));

    download::Com com;
    com.CommPort = port;
    if (args.has(QStringLiteral("device")))
        com.Device = args.value(QStringLiteral("device"));
    com.setJournal(journal->get());
    download::NewCallsModel lines;
    const QString failure = download::runDownload(com, lines);
    const QString journalPath = (*journal)->path();
    journal->reset();

    auto calls = review::readJournal(journalPath);
    if (!calls)
        return c.fail(DatabaseFailure, calls.error());
    c.out << QStringLiteral("Gelesen: %1 Verbindungen von %2")
                 .arg(calls->size())
                 .arg(com.deviceName())
          << '\n';
    c.out.flush();
    if (calls->empty() && !failure.isEmpty())
        return c.fail(SerialFailure,
                      QString(failure).replace(u'\r', u' ').replace(u'\n', u' ').simplified());

    auto outcome = review::takeOverJournal(**maske, journalPath);
    if (!outcome)
        return c.fail(DatabaseFailure,
                      QStringLiteral("%1 Die Verbindungen bleiben im Journal \"%2\".")
                          .arg(outcome.error(), journalPath));
    const bool complete = reportTakeOver(c, *outcome, *calls);
    if (!failure.isEmpty())
        return c.fail(SerialFailure,
                      QString(failure).replace(u'\r', u' ').replace(u'\n', u' ').simplified());
    if (!com.journalError().isEmpty())
        return c.fail(NotAllHandled,
                      QStringLiteral("Das Journal konnte nicht vollständig geschrieben werden: %1")
                          .arg(com.journalError()));
    if (!complete)
        return c.fail(
            NotAllHandled,
            QStringLiteral("%1 Verbindungen nicht gespeichert; sie bleiben im Journal \"%2\".")
                .arg(outcome->rejected.size())
                .arg(journalPath));
    return Success;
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
