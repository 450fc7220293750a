/*
 * Takes the calls of an old Jet file over into a database of this program and reports what became
 * of the rows. cmdImport checks the old file first, then either converts it into a new database
 * file or adds to an existing one. Both ways end in the same ImportOutcome, from which the counts,
 * notes and refused rows are printed. One refused row is enough for NotAllHandled.
 */
#include "cli/Command.h"

#include "common/Plural.h"
#include "import/core/LegacyImport.h"
#include "store/Maske.h"
#include "store/postgres/ServerDatabase.h"

#include <QFileInfo>

namespace orvan::cli {

namespace {

// Large files say how far they are, every tenth, on the error channel.
constexpr int kProgressFrom = 10000;

int cmdImport(Context& c, const Arguments& args)
{
    const QString old = args.positionals.value(0);
    if (!QFileInfo(old).isFile())
        return c.fail(BadArguments, QStringLiteral("Die Datei \"%1\" gibt es nicht.").arg(old));
    if (importing::fileKind(old) != importing::FileKind::Jet)
        return c.fail(BadArguments,
                      QStringLiteral("\"%1\" ist keine Datenbank im Jet-Format (Jet 3 oder Jet 4).")
                          .arg(old));
    const QString target = databaseToOpen(c, args);
    int nextTenth = 1;
    // Holds c and nextTenth by reference, so nextTenth counts on from call to call. The loop
    // catches up when one call passes several tenths: with total 20000 and a first call at done
    // 5000, the marks 2000 and 4000 are passed, two lines appear and nextTenth is 3.
    const importing::Progress progress = [&](int done, int total) {
        if (total < kProgressFrom)
            return;
        // Multiplied as qint64, because ten times a total above 214748364 no longer fits an int.
        while (nextTenth <= 10 && done >= qint64(total) * nextTenth / 10) {
            c.err << QStringLiteral("%1 von %2 Zeilen gelesen").arg(done).arg(total) << Qt::endl;
            ++nextTenth;
        }
    };

    // Starts as an error only to have a value; each branch below replaces it or returns.
    Result<importing::ImportOutcome> outcome = Error{};
    // A server database is made with "create"; a file is made here when it is missing.
    if (!store::postgres::isServerLocation(target) && !QFileInfo::exists(target)) {
        outcome = importing::convertToNewDatabase(old, target, progress);
        if (outcome)
            c.out << QStringLiteral("Datenbank \"%1\" angelegt.").arg(target) << '\n';
    } else {
        // The handle lives only in this branch, so it is gone before the report begins; outcome
        // carries over what the report needs.
        auto maske = openForWriting(target);
        if (!maske)
            return c.fail(DatabaseFailure, maske.error());
        outcome = importing::importCalls(old, **maske, progress);
    }
    if (!outcome)
        return c.fail(DatabaseFailure, outcome.error());
    c.out << QStringLiteral("In der alten Datenbank: ") + common::verbindungen(outcome->rows)
          << '\n'
          << QStringLiteral("Gespeichert: ") + common::verbindungen(outcome->stored) << '\n';
    if (outcome->alreadyStored)
        c.out << QStringLiteral("Schon in der Datenbank: ") +
                     common::verbindungen(outcome->alreadyStored)
              << '\n';
    // The counts go out before the notes and refusals on the other channel.
    c.out.flush();
    for (const QString& note : outcome->notes)
        c.err << kProgram << ": " << QStringLiteral("Hinweis: ") << note << Qt::endl;
    for (const importing::RefusedRow& refused : outcome->refused)
        c.err << kProgram << ": "
              << QStringLiteral("Nicht gespeichert: Zeile %1 (%2)")
                     .arg(refused.row)
                     .arg(refused.reason)
              << Qt::endl;
    // A refusal changes only the return value and the closing message; the counts and each reason
    // are already printed.
    if (!outcome->refused.empty())
        return c.fail(NotAllHandled, common::verbindungen(qint64(outcome->refused.size())) +
                                         QStringLiteral(" nicht gespeichert."));
    return Success;
}

} // namespace

Command importCommand()
{
    return Command{
        QStringLiteral("import"),
        QStringLiteral("import ALTE-DATEI [--db PFAD]"),
        QStringLiteral(
            "Übernimmt die Verbindungen einer Datenbank des alten Formats (Jet 3 oder Jet 4, "
            "Tabelle\n"
            "Gesprächsdaten) in die Datenbank PFAD. Gibt es PFAD noch nicht, wird sie angelegt. "
            "Die alte Datei\n"
            "wird nur gelesen. Jede Zeile wird gespeichert oder mit ihrer Nummer und dem Grund "
            "genannt. Eine\n"
            "Verbindung, die ein früherer Import (auch einer älteren Fassung oder Kopie der Datei) "
            "gespeichert\n"
            "hat, wird nicht noch einmal gespeichert; gleiche Verbindungen zählen so oft, wie sie "
            "vorkommen."),
        {{QStringLiteral("db")}, {}, 1, 1},
        cmdImport};
}

} // namespace orvan::cli
