/*
 * Makes a new call database at the one path given and reports it, leaving existence checks and
 * creation to the store.
 */
#include "cli/Command.h"

#include "store/CallTable.h"

namespace orvan::cli {

namespace {

int cmdCreate(Context& c, const Arguments& args)
{
    const QString path = args.positionals.value(0);
    if (Status s = store::createCallDatabase(path); !s)
        return c.fail(DatabaseFailure, s.error());
    // Follows creation, so a failed attempt prints only its error; the note leaves the exit code
    // at Success.
    noteNetworkDrive(c, path);
    c.out << QStringLiteral("Datenbank \"%1\" angelegt.").arg(path) << Qt::endl;
    return Success;
}

} // namespace

Command createCommand()
{
    return Command{
        QStringLiteral("create"),
        QStringLiteral("create PFAD"),
        QStringLiteral(
            "Legt eine neue, leere Datenbank an. Eine vorhandene Datei wird nie überschrieben."),
        {{}, {}, 1, 1},
        cmdCreate};
}

} // namespace orvan::cli
