#include "download/widgets/DownloadReview.h"

#include "common/Plural.h"
#include "download/core/Com.h"
#include "download/core/TakeOver.h"
#include "download/widgets/Download.h"
#include "ui/Prompter.h"

#include <QDateTime>
#include <QTimeZone>

namespace orvan::download {

void runDownloadReview(QWidget* parent, store::Maske& maske, ui::Prompter& prompter,
                       DownloadStep download)
{
    AktuelleVerb dialog(maske, prompter, std::move(download), parent);
    dialog.exec();
}

void runDownloadReview(QWidget* parent, store::Maske& maske, download::Com& com,
                       ui::Prompter& prompter)
{
    runDownloadReview(parent, maske, prompter,
                      [&com, &prompter](QWidget* dialog, download::NewCallsModel& lst_NeueVerb,
                                        download::ReceiveJournal& journal) -> Status {
                          com.setJournal(&journal);
                          download::Download window(com, lst_NeueVerb, prompter, dialog);
                          window.exec();
                          // Read before the journal is let go: letting go clears it.
                          const QString error = com.journalError();
                          com.setJournal(nullptr);
                          if (!error.isEmpty())
                              return Error{error};
                          return {};
                      });
}

int recoverUnfinishedDownloads(QWidget* parent, store::Maske& maske, ui::Prompter& prompter,
                               const QString& folder)
{
    auto journals = listJournals(folder);
    if (!journals) {
        prompter.message(parent, journals.error(), QStringLiteral("Fehler"), ui::Icon::Critical);
        return 0;
    }
    int shown = 0;
    for (const JournalInfo& journal : *journals) {
        if (journal.finished)
            continue;
        auto pending = pendingCalls(maske, journal.path);
        if (!pending) {
            prompter.message(
                parent,
                QStringLiteral(
                    "%1\r\rDas Journal bleibt erhalten und wird beim nächsten Start noch "
                    "einmal geprüft.")
                    .arg(pending.error()),
                QStringLiteral("Fehler"), ui::Icon::Critical);
            continue;
        }
        if (pending->empty()) {
            // Its calls are stored already (the program ended before the mark) or there were none.
            (void)markJournalFinished(journal.path);
            continue;
        }
        QDateTime utc =
            QDateTime::fromString(journal.id.left(19), QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        utc.setTimeZone(QTimeZone::utc());
        prompter.message(
            parent,
            QStringLiteral(
                "Beim Laden der Verbindungsdaten am %1 um %2 Uhr %3 aus der "
                "Anlage gelesen, aber weder übernommen noch verworfen: das Programm wurde "
                "vorher beendet.\r\r%4 jetzt noch einmal angezeigt.")
                .arg(utc.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")),
                     utc.toLocalTime().toString(QStringLiteral("HH:mm")),
                     common::plural(qint64(pending->size()), QStringLiteral("wurde"),
                                    QStringLiteral("wurden")) +
                         u' ' + common::verbindungen(qint64(pending->size())),
                     common::plural(qint64(pending->size()), QStringLiteral("Sie wird"),
                                    QStringLiteral("Sie werden"))),
            QStringLiteral("Warnung"), ui::Icon::Information);
        AktuelleVerb dialog(maske, prompter, journal.path, std::move(pending).value(), parent);
        dialog.exec();
        ++shown;
    }
    return shown;
}

} // namespace orvan::download
