/*
 * Prints the change log of a database and checks its chain of hashes. The database is loaded
 * read-only, the entries are read in one go and verified together, and the verdict decides the
 * exit code.
 */
#include "cli/Command.h"

#include "store/ChangeLog.h"
#include "store/Maske.h"

namespace orvan::cli {

namespace {

int cmdLog(Context& c, const Arguments& args)
{
    const QString path = databaseToOpen(c, args);
    store::Maske maske(path);
    maske.Data.ReadOnly = true;
    if (Status s = maske.load(); !s)
        return c.fail(DatabaseFailure, openError(path, s.error()));
    auto entries = store::readChangeLog(maske.Data);
    if (!entries)
        return c.fail(DatabaseFailure, entries.error());
    const store::ChangeLogCheck check = store::verifyChangeLog(*entries);
    // --verify leaves out the entries but not the check, so the exit code is the same with and
    // without it.
    if (!args.flags.contains(QStringLiteral("verify")))
        for (const store::ChangeEntry& e : *entries)
            c.out << store::changeEntryLine(e) << '\n';
    c.out << check.text() << '\n';
    // back() needs at least one entry, so an empty log gets no hash line. Neither does a broken
    // chain, whose last hash would vouch for nothing.
    if (check.intact && !entries->empty())
        c.out << QStringLiteral("Hashwert des letzten Eintrags: %1").arg(entries->back().hash)
              << '\n';
    c.out.flush();
    // A script can rely on the exit code alone and need not read the text.
    return check.intact ? Success : NotAllHandled;
}

} // namespace

Command logCommand()
{
    return Command{
        QStringLiteral("log"),
        QStringLiteral("log [--db PFAD] [--verify]"),
        QStringLiteral(
            "zeigt das Protokoll der Datenbank: jede Übernahme, jeden Import, jede Löschung und\n"
            "jede Änderung der Namen, des Telefonbuchs, der Tarife und der Markierungen, mit\n"
            "Zeitpunkt, Benutzer, Programm, Anzahl und Summen der Verbindungen. Danach prüft es\n"
            "die Kette der Hashwerte; --verify zeigt nur die Prüfung. Exit-Code 1, wenn ein\n"
            "Eintrag nachträglich geändert oder entfernt wurde."),
        {{QStringLiteral("db")}, {QStringLiteral("verify")}, 0, 0},
        cmdLog};
}

} // namespace orvan::cli
