/*
 * Takes the call records of a file into the database by way of a journal. The command handler
 * settles file, format and bytes, then passes them to takeOverRecords(), which parses the records,
 * opens the database, fills or reuses a journal, stores the calls and reports the result. The
 * journal is marked finished only if no record was rejected or unreadable. takeOverRecords() is
 * visible outside this unit and can also work from a journal that already exists.
 */
#include "cli/Command.h"

#include "common/Plural.h"
#include "download/core/FileRead.h"
#include "download/core/Journal.h"
#include "download/core/TakeOver.h"
#include "formats/Definition.h"
#include "formats/Proposal.h"
#include "formats/RecordReader.h"
#include "store/Maske.h"

#include <QFile>
#include <QFileInfo>

namespace orvan::cli {

namespace {

QString saetze(qint64 n)
{
    return common::counted(n, QStringLiteral("Satz"), QStringLiteral("Sätze"));
}

int cmdRead(Context& c, const Arguments& args)
{
    const QString file = args.positionals.value(0);
    // isFile() is false for a directory as well as for a missing path, so both end here with the
    // same message.
    if (!QFileInfo(file).isFile())
        return c.fail(BadArguments, QStringLiteral("Die Datei \"%1\" gibt es nicht.").arg(file));
    if (!args.has(QStringLiteral("format"))) {
        // Never guessed for the user: a nightly job must say what it reads. The hint names the
        // format the file's first lines are in.
        QString hint;
        QFile head(file);
        // The hint is optional: if the file cannot be opened or no format fits, the error below
        // appears without it.
        if (head.open(QIODevice::ReadOnly)) {
            // Only the first 64 * 1024 = 65536 bytes are looked at, so the hint costs no more for
            // a huge file.
            const formats::FormatProposal proposal =
                formats::proposeFormat(head.read(64 * 1024), formats::loadDefinitions());
            // The text holds %1 twice and one arg() call fills both places, since it replaces
            // every occurrence of the lowest marker.
            if (!proposal.name.isEmpty())
                hint = QStringLiteral(" Die Datei sieht aus wie „%1“: --format %1.")
                           .arg(proposal.name);
        }
        return c.fail(BadArguments, QStringLiteral("read braucht --format NAME (die Formate zeigt "
                                                   "„orvan-vuv-cli formats“).") +
                                        hint);
    }
    auto def = formats::findDefinition(args.value(QStringLiteral("format")));
    if (!def)
        return c.fail(BadArguments, def.error());
    const auto bytes = readInputFile(file);
    if (!bytes)
        return c.fail(BadArguments, bytes.error());
    // Without --source the format's name is the source. The empty last argument asks for a new
    // journal.
    return takeOverRecords(c, *def, *bytes, file, databasePath(args),
                           args.value(QStringLiteral("source"), def->name), QString());
}

} // namespace

QString journalFolderName(const QString& format, const QString& source)
{
    return download::formatJournalName(format, source);
}

// Returns the exit code of the command. With an empty journalPath the bytes get a journal of their
// own; otherwise the journal at that path is used and the bytes serve only for parsing the
// records.
int takeOverRecords(Context& c, const formats::Definition& def, const QByteArray& bytes,
                    const QString& file, const QString& database, const QString& source,
                    const QString& journalPath)
{
    // A file in no layout of the format is refused before anything is written.
    auto read = formats::readRecords(def, bytes);
    if (!read) {
        QString reason = read.error();
        // The message puts its own full stop after the reason, so "Satz zu kurz." is cut to "Satz
        // zu kurz" to avoid two in a row.
        if (reason.endsWith(u'.'))
            reason.chop(1);
        return c.fail(BadArguments, QStringLiteral("\"%1\": %2. Erwartet wird für „%3“: %4.")
                                        .arg(file, reason, def.name, formats::expectedLayout(def)));
    }
    auto maske = openForWriting(database);
    if (!maske)
        return c.fail(DatabaseFailure, maske.error());

    // The file's bytes go into a journal first, as every download's do, and are read back; a
    // journal taken over again is read as it is.
    auto got = journalPath.isEmpty()
                   ? download::journalFile(def, bytes, std::move(read).value(), source)
                   : Result(download::fileCalls(std::move(read).value(), journalPath));
    // read has been moved from by now, whichever way the journal came about; the counts and bad
    // records below must be taken from got->read.
    if (!got)
        return c.fail(DatabaseFailure, got.error());
    const QString journal = got->journalPath;
    // A reference into got, so that storing and reporting work on the same calls; got has to
    // outlive both.
    std::vector<download::JournalCall>& calls = got->calls;
    auto outcome = download::takeOver(**maske, download::sourceKey(source, file), calls);
    if (!outcome)
        return c.fail(DatabaseFailure, outcome.error());

    c.out << QStringLiteral("In der Datei: ") + common::verbindungen(qint64(calls.size())) << '\n';
    if (got->read.notCharged > 0)
        c.out << QStringLiteral("Keine eigenen Anrufe (übergangen): ") +
                     saetze(got->read.notCharged)
              << '\n';
    if (got->read.unanswered > 0)
        c.out << QStringLiteral("Nicht zustande gekommen (übergangen): ") +
                     common::counted(got->read.unanswered, QStringLiteral("Anruf"),
                                     QStringLiteral("Anrufe"))
              << '\n';
    if (got->read.running > 0)
        c.out << QStringLiteral("Noch nicht beendet (bleiben im Journal): ") +
                     common::verbindungen(got->read.running)
              << '\n';
    // Unreadable records do not stop the others from being stored. Each is named on the error
    // stream and counts as missing further down.
    for (const formats::BadRecord& b : got->read.bad)
        c.err << kProgram << ": "
              << QStringLiteral("Passt zu keinem Satzaufbau von „%1“: %2").arg(def.name, b.reason)
              << Qt::endl;
    // An incomplete last line is reported but not added to missing, so on its own it does not
    // change the exit code.
    if (got->read.fragment > 0)
        c.err << kProgram << ": "
              << QStringLiteral("Am Ende stehen %1 Bytes einer unvollständigen Zeile.")
                     .arg(got->read.fragment)
              << Qt::endl;
    reportTakeOver(c, *outcome, calls);
    // Two rejected calls and one unreadable record give 3. Any value above 0 returns before the
    // journal is marked finished, while the calls stored by takeOver() are not undone here.
    const qint64 missing = qint64(outcome->rejected.size() + got->read.bad.size());
    if (missing > 0) {
        c.err << kProgram << ": "
              << QStringLiteral("Die Datei bleibt im Journal \"%1\".").arg(journal) << Qt::endl;
        return c.fail(NotAllHandled,
                      common::plural(missing, QStringLiteral("%1 Satz nicht gespeichert."),
                                     QStringLiteral("%1 Sätze nicht gespeichert."))
                          .arg(missing));
    }
    // Must come after the check for missing records. If marking fails, the command ends with
    // DatabaseFailure although takeOver() has already succeeded.
    if (Status s = download::markJournalFinished(journal); !s)
        return c.fail(DatabaseFailure, s.error());
    // By now the calls are stored and the journal is marked, so a failure to note the outcome is
    // only printed and the command still succeeds.
    if (Status s = download::writeJournalOutcome(
            journal, {download::JournalFate::CommandLine, (*maske)->Data.DatabaseName});
        !s)
        c.err << kProgram << ": " << s.error() << Qt::endl;
    return Success;
}

// Takes exactly one positional, the file. --format is listed like the other options although it is
// mandatory; its absence is handled in cmdRead(), which can add the hint.
Command readCommand()
{
    return Command{
        QStringLiteral("read"),
        QStringLiteral("read DATEI --format NAME [--db PFAD] [--source KENNUNG]"),
        QStringLiteral(
            "liest die Verbindungen einer Datei in einem Format (orvan-vuv-cli formats) "
            "und übernimmt sie;\n"
            "die Bytes der Datei kommen zuerst in ein Journal. Ein Satz, der schon aus "
            "derselben Quelle\n"
            "gespeichert ist (eine überlappende oder gewachsene Datei), wird nicht "
            "noch einmal gespeichert.\n"
            "Die Quelle ist der Name des Formats, mit --source eine eigene Kennung (zwei "
            "Anlagen desselben Formats)."),
        {{QStringLiteral("db"), QStringLiteral("format"), QStringLiteral("source")}, {}, 1, 1},
        cmdRead};
}

} // namespace orvan::cli
