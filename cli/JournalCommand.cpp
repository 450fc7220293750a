#include "cli/Command.h"

#include "common/Plural.h"
#include "download/core/DownloadJob.h"
#include "download/core/Journal.h"
#include "download/core/TakeOver.h"
#include "formats/Definition.h"
#include "store/Maske.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace orvan::cli {

namespace {

int cmdJournal(Context& c, const Arguments& args)
{
    const QString action = args.positionals.value(0);
    if (action == u"list") {
        if (args.positionals.size() != 1 || args.has(QStringLiteral("db")))
            return c.fail(BadArguments,
                          QStringLiteral("journal list nimmt keine weiteren Argumente."));
        // The exchange's journals, then those of the files read in each format.
        QStringList folders{download::journalFolder()};
        for (const QString& format : QDir(download::journalFolder())
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            folders << download::formatJournalFolder(format);
        for (const QString& folder : folders) {
            auto journals = download::listJournals(folder);
            if (!journals)
                return c.fail(DatabaseFailure, journals.error());
            for (const download::JournalInfo& info : *journals) {
                // The calls as a take-over counts them; a journal that cannot be read says so.
                const auto scan = download::scanJournal(info.path);
                const QString calls = scan ? common::verbindungen(qint64(scan->size()))
                                           : QStringLiteral("nicht lesbar");
                const auto outcome = download::readJournalOutcome(info.path);
                const QString fate = outcome         ? download::journalOutcomeText(*outcome)
                                     : info.finished ? QStringLiteral("ohne Vermerk")
                                                     : QStringLiteral("nicht übernommen");
                c.out << QStringLiteral("%1  %2  %3 Bytes  %4  %5  %6")
                             .arg(info.finished ? QStringLiteral("abgeschlossen")
                                                : QStringLiteral("offen        "))
                             .arg(info.id)
                             .arg(info.bytes, 8)
                             .arg(calls, -16)
                             .arg(fate, info.path)
                      << '\n';
            }
        }
        return Success;
    }
    if (action == u"import") {
        if (args.positionals.size() != 2)
            return c.fail(BadArguments,
                          QStringLiteral("journal import braucht genau eine Journaldatei."));
        const QString file = args.positionals[1];
        if (!QFileInfo(file).isFile())
            return c.fail(BadArguments,
                          QStringLiteral("Die Journaldatei \"%1\" gibt es nicht.").arg(file));
        // A journal of a file read in a format, in the journal folder's subfolder of its
        // format and source, is read with that format's definition.
        const QFileInfo info(file);
        if (QFileInfo(info.absolutePath()).absolutePath() ==
            QFileInfo(download::journalFolder()).absoluteFilePath()) {
            const QString folder = info.absoluteDir().dirName();
            const qsizetype at = folder.indexOf(u'@');
            const QString format = at < 0 ? folder : folder.left(at);
            // A collector takes over its own journals as they grow; a second take-over beside
            // it could store a call twice. While this one runs, no collector starts there.
            QLockFile collecting(info.absolutePath() + QStringLiteral("/sammeln.lock"));
            collecting.setStaleLockTime(0);
            if (!collecting.tryLock(0))
                return c.fail(NotAllHandled,
                              QStringLiteral("Das Journal \"%1\" wird gerade gesammelt; der "
                                             "Sammler übernimmt es selbst. Beenden Sie ihn, um es "
                                             "von Hand zu übernehmen.")
                                  .arg(file));
            // The collector's open day journal is its own: it resumes at the line it recorded
            // and looks up no keys, so calls stored from it by hand would be stored again. Once
            // finished (after midnight), a take-over by hand finds what is stored.
            if (info.fileName().startsWith(QStringLiteral("sammeln-")) &&
                !info.fileName().endsWith(QStringLiteral(".done")))
                return c.fail(NotAllHandled,
                              QStringLiteral("Das Journal \"%1\" des Sammlers ist noch offen; der "
                                             "Sammler übernimmt es selbst, nach einem Abbruch "
                                             "beim nächsten Start. Von Hand lässt es sich "
                                             "übernehmen, sobald es abgeschlossen ist.")
                                  .arg(file));
            auto def = formats::findDefinition(format);
            if (!def)
                return c.fail(BadArguments, def.error());
            auto bytes = download::readJournalBytes(file);
            if (!bytes)
                return c.fail(DatabaseFailure, bytes.error());
            return takeOverRecords(c, *def, *bytes, file, databasePath(args),
                                   at < 0 ? format : folder.mid(at + 1), info.absoluteFilePath());
        }
        // Read once: what is taken over is what is reported.
        auto scan = download::scanJournal(file);
        if (!scan)
            return c.fail(DatabaseFailure, scan.error());
        auto maske = openForWriting(databaseToOpen(c, args));
        if (!maske)
            return c.fail(DatabaseFailure, maske.error());
        auto outcome = download::takeOverJournal(**maske, file, *scan);
        if (!outcome)
            return c.fail(DatabaseFailure, outcome.error());
        c.out << QStringLiteral("Im Journal: ") + common::verbindungen(qint64(scan->size()))
              << '\n';
        download::DownloadedCalls read;
        read.damaged = scan->damaged;
        read.fragment = scan->fragment;
        for (const QString& note : download::downloadNotes(read, file))
            c.err << kProgram << ": " << note << Qt::endl;
        if (!reportTakeOver(c, *outcome, *scan))
            return c.fail(NotAllHandled, common::verbindungen(qint64(outcome->rejected.size())) +
                                             QStringLiteral(" nicht gespeichert."));
        // Stored is what was whole; a nightly job still learns that the line was disturbed.
        if (!scan->damaged.empty())
            return c.fail(NotAllHandled,
                          QStringLiteral("Im Journal \"%1\" stehen beschädigte Zeichen; sie "
                                         "können zu einer Verbindung gehört haben.")
                              .arg(file));
        return Success;
    }
    return c.fail(BadArguments, QStringLiteral("journal braucht \"list\" oder \"import DATEI\"."));
}

} // namespace

// Allows one or two positionals, because list stands alone and import needs a file. cmdJournal
// therefore checks the exact number for each action itself, and also refuses --db for list.
Command journalCommand()
{
    return Command{
        QStringLiteral("journal"),
        QStringLiteral("journal list | journal import DATEI [--db PFAD]"),
        QStringLiteral("list zeigt die Download-Journale mit ihrem Zustand; import übernimmt die "
                       "Verbindungen eines\n"
                       "Journals (eines offenen oder eines archivierten in eine andere "
                       "Datenbank). Ein zweiter Import\n"
                       "desselben Journals speichert nichts doppelt."),
        {{QStringLiteral("db")}, {}, 1, 2},
        cmdJournal};
}

} // namespace orvan::cli
