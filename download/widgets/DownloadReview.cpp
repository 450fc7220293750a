/*
 * Brings the review dialog up on two paths: for a new download, whose step the dialog's load
 * handler runs, and at start-up for each journal left unfinished. The second path lists the
 * journals, works out which calls the open database still lacks, tells the user and then shows
 * them. What is pending depends on that database, so it is worked out again whenever the user has
 * opened another one. A journal is marked finished here only when nothing is pending.
 */
#include "download/widgets/DownloadReview.h"

#include "common/Plural.h"
#include "download/core/Com.h"
#include "download/core/FileRead.h"
#include "download/core/TakeOver.h"
#include "download/widgets/Download.h"
#include "ui/Prompter.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <optional>

namespace orvan::download {

// Blocks until the dialog is closed. Its result is not passed on, so the caller cannot tell a
// take-over from a discard.
void runDownloadReview(QWidget* parent, store::Maske& maske, ui::Prompter& prompter,
                       DownloadStep download)
{
    AktuelleVerb dialog(maske, prompter, std::move(download), parent);
    dialog.exec();
}

void runDownloadReview(QWidget* parent, store::Maske& maske, download::Com& com,
                       ui::Prompter& prompter)
{
    // The step holds com and prompter by reference, which works because this call returns only
    // after the dialog has gone.
    runDownloadReview(parent, maske, prompter,
                      [&com, &prompter](QWidget* dialog, download::NewCallsModel& lst_NeueVerb,
                                        download::ReceiveJournal& journal) -> Status {
                          // The journal must be set before the window opens, because the window's
                          // first paint starts the run.
                          com.setJournal(&journal);
                          download::Download window(com, lst_NeueVerb, prompter, dialog);
                          // Returns when the run has ended. The window has then shown a failure of
                          // the run itself, so only the journal's error is left to report.
                          window.exec();
                          // Read before the journal is let go: letting go clears it.
                          const QString error = com.journalError();
                          // com outlives this download, so it must not keep a pointer to the
                          // download's journal.
                          com.setJournal(nullptr);
                          if (!error.isEmpty())
                              return Error{error};
                          return {};
                      });
}

namespace {

// The notice before a journal's calls are shown again: when they were read, how many, and
// the database they would go into.
QString recoveryText(const JournalInfo& journal, size_t calls, const store::Maske& maske,
                     bool offerAnother, const QString& format)
{
    // The first 19 characters of the id are the time stamp: 8 digits of date, 6 of time, 3 of
    // milliseconds and 2 hyphens. Whatever follows is cut off, as fromString needs an exact match.
    QDateTime utc =
        QDateTime::fromString(journal.id.left(19), QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // fromString took the stamp as local time. This relabels it as UTC without moving the clock,
    // and toLocalTime below then shifts it: 174502 in the id is shown as 18:45 on a PC one hour
    // ahead of UTC.
    utc.setTimeZone(QTimeZone::utc());
    // Picks the German verb form by the number of calls, so that one call reads "wurde" and three
    // read "wurden".
    const auto form = [calls](const QString& one, const QString& many) {
        return common::plural(qint64(calls), one, many);
    };
    const QFileInfo database(maske.Data.DatabaseName);
    const QString name = database.fileName();
    const QString folder = QDir::toNativeSeparators(database.absolutePath());
    // The values go in through one arg() call, which fills the markers in a single pass; a percent
    // sign in a format name is therefore not taken for a marker.
    QString text =
        (format.isEmpty()
             ? QStringLiteral("Beim Laden der Verbindungsdaten am %1 um %2 Uhr %3 aus der "
                              "Anlage gelesen, aber weder übernommen noch verworfen: das Programm "
                              "wurde vorher beendet.\r\r")
             : QStringLiteral("Beim Einlesen einer Datei im Format „%4“ am %1 um %2 Uhr %3 "
                              "gelesen, aber weder übernommen noch verworfen: das Programm wurde "
                              "vorher beendet.\r\r"))
            .arg(utc.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")),
                 utc.toLocalTime().toString(QStringLiteral("HH:mm")),
                 form(QStringLiteral("wurde "), QStringLiteral("wurden ")) +
                     common::verbindungen(qint64(calls)),
                 format);
    if (maske.Data.isOpen())
        text += QStringLiteral("%1 jetzt noch einmal angezeigt und %2 in die Datenbank \"%3\" "
                               "im Ordner \"%4\" übernommen werden.")
                    .arg(form(QStringLiteral("Sie wird"), QStringLiteral("Sie werden")),
                         form(QStringLiteral("kann"), QStringLiteral("können")), name, folder);
    else
        text +=
            QStringLiteral("%1 jetzt noch einmal angezeigt; die Datenbank \"%2\" im Ordner "
                           "\"%3\" ist aber nicht geöffnet, in sie kann nichts übernommen "
                           "werden.")
                .arg(form(QStringLiteral("Sie wird"), QStringLiteral("Sie werden")), name, folder);
    // This turns the notice into a question, so the caller must show it with Yes and No buttons.
    if (offerAnother)
        text += QStringLiteral("\r\rMöchten Sie vorher eine andere Datenbank öffnen?");
    return text;
}

// The journals of folder, then those of the files read in each format, in its subfolders. A
// collector's journals of a day are left to the collector, which takes them over itself.
Result<std::vector<JournalInfo>> journalsToRecover(const QString& folder)
{
    // If the folder or one of its subfolders cannot be listed, the error is returned in place of a
    // partial list.
    auto journals = listJournals(folder);
    if (!journals)
        return journals;
    // Goes one level deep, by name, so the journals of the folder itself come first.
    for (const QString& sub :
         QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        auto more = listJournals(QDir(folder).filePath(sub));
        if (!more)
            return more;
        for (JournalInfo& j : *more)
            if (!j.id.startsWith(QStringLiteral("sammeln-")))
                journals->push_back(std::move(j));
    }
    return journals;
}

// The calls of a journal that the database does not hold yet: the exchange's by their place in
// the journal, a file's by their keys among the records of its source.
Result<std::vector<JournalCall>> pendingOf(store::Maske& maske, const QString& path,
                                           const std::optional<FormatSource>& file)
{
    if (!file)
        return pendingCalls(maske, path);
    // The journal holds the bytes as read, so they are parsed again with the format's definition;
    // without it the calls cannot be recovered.
    auto def = formats::findDefinition(file->format);
    if (!def)
        return Error{QStringLiteral("Das Journal \"%1\" kann nicht gelesen werden: %2")
                         .arg(path, def.error())};
    auto bytes = readJournalBytes(path);
    if (!bytes)
        return Error{bytes.error()};
    auto calls = readFileJournal(*def, *bytes, path);
    if (!calls)
        return Error{calls.error()};
    return pendingRecords(maske, file->source, std::move(calls->calls));
}

} // namespace

// An error in one journal ends only that journal's turn, and the next one follows. Only a failure
// to list the journals ends the whole recovery.
int recoverUnfinishedDownloads(QWidget* parent, store::Maske& maske, ui::Prompter& prompter,
                               const std::function<void()>& openAnother, const QString& folder)
{
    auto journals = journalsToRecover(folder);
    if (!journals) {
        prompter.message(parent, journals.error(), QStringLiteral("Fehler"), ui::Icon::Critical);
        return 0;
    }
    int shown = 0;
    for (const JournalInfo& journal : *journals) {
        if (journal.finished)
            continue;
        // Empty for a journal of the exchange. This decides how pending calls are found, how the
        // notice is worded and which dialog constructor is used.
        const std::optional<FormatSource> file = formatSourceOf(journal.path, folder);
        // Asked again after each other database opened: what is pending depends on it.
        for (;;) {
            auto pending = pendingOf(maske, journal.path, file);
            if (!pending) {
                prompter.message(
                    parent,
                    QStringLiteral(
                        "%1\r\rDas Journal bleibt erhalten und wird beim nächsten Start noch "
                        "einmal geprüft.")
                        .arg(pending.error()),
                    QStringLiteral("Fehler"), ui::Icon::Critical);
                // The journal is not marked, so it comes up again at the next start.
                break;
            }
            if (pending->empty()) {
                // Its calls are stored already (the program ended before the mark) or there
                // were none.
                (void)markJournalFinished(journal.path);
                // No dialog appeared, so this journal does not count in shown.
                break;
            }
            // Built anew in each round, because both the number of calls and the database named
            // can change.
            QString text = recoveryText(journal, pending->size(), maske, bool(openAnother),
                                        file ? file->format : QString());
            // What the download would have said of the bytes that are no call.
            if (!file)
                if (auto scan = scanJournal(journal.path)) {
                    // downloadNotes takes a DownloadedCalls, so one is filled with just the
                    // damage. If the scan fails, only these notes are missing and the calls are
                    // still shown.
                    DownloadedCalls damage;
                    damage.damaged = scan->damaged;
                    damage.fragment = scan->fragment;
                    if (const QStringList notes = downloadNotes(damage, journal.path);
                        !notes.isEmpty())
                        text += QStringLiteral("\r\r") + notes.join(u'\r');
                }
            if (openAnother) {
                // No, the default, goes on with the database named.
                if (prompter.message(parent, text, QStringLiteral("Warnung"), ui::Icon::Question,
                                     ui::Buttons::YesNo, ui::Answer::No) == ui::Answer::Yes) {
                    openAnother();
                    // Drops this round's pending calls and starts over. If the newly opened
                    // database holds all of them, the journal is marked finished with no dialog;
                    // otherwise the question comes back.
                    continue;
                }
            } else {
                prompter.message(parent, text, QStringLiteral("Warnung"), ui::Icon::Information);
            }
            if (file) {
                // The journal's path is passed twice: as the journal of the calls shown and as the
                // file the change log names.
                AktuelleVerb dialog(
                    maske, prompter, journal.path, std::move(pending).value(), file->source,
                    journal.path,
                    QStringLiteral("Aus einer Datei im Format „%1“").arg(file->format), parent);
                dialog.exec();
            } else {
                AktuelleVerb dialog(maske, prompter, journal.path, std::move(pending).value(),
                                    parent);
                dialog.exec();
            }
            // Counts the dialog whether its calls were taken over or discarded.
            ++shown;
            break;
        }
    }
    return shown;
}

} // namespace orvan::download
