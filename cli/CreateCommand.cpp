/*
 * Makes a new, empty call database at the given path. With --if-missing, an existing file or a
 * server location is first tried with load: if it loads, the command ends in success; a file that
 * does not load is refused, while a server location goes on to be created.
 */
#include "cli/Command.h"

#include "store/CallTable.h"
#include "store/Database.h"
#include "store/Maske.h"

#include <QFileInfo>

namespace orvan::cli {

namespace {

int cmdCreate(Context& c, const Arguments& args)
{
    const QString path = args.positionals.value(0);
    // A nightly job makes its database on the first night and finds it there on the others.
    const bool server = store::Database::isServerLocation(path);
    // QFileInfo::exists can only answer for files, so for a server location the load itself is the
    // test of whether the database is there.
    if (args.flags.contains(QStringLiteral("if-missing")) && (server || QFileInfo::exists(path))) {
        store::Maske existing(path);
        if (Status s = existing.load(); s) {
            c.out << QStringLiteral("Datenbank \"%1\" gibt es schon.").arg(path) << Qt::endl;
            return Success;
        } else if (!server) {
            return c.fail(DatabaseFailure,
                          QStringLiteral("\"%1\" gibt es schon, aber es ist keine Datenbank "
                                         "des Programms: %2")
                              .arg(path, s.error()));
        }
        // A server database without the program's tables is made below.
    }
    if (Status s = store::createCallDatabase(path); !s)
        return c.fail(DatabaseFailure, s.error());
    // Comes after the creation, so a failed one reports its error alone.
    noteNetworkDrive(c, path);
    c.out << QStringLiteral("Datenbank \"%1\" angelegt.").arg(path) << Qt::endl;
    return Success;
}

} // namespace

Command createCommand()
{
    return Command{
        QStringLiteral("create"),
        QStringLiteral("create PFAD [--if-missing]"),
        QStringLiteral("Legt eine neue, leere Datenbank an. Eine vorhandene Datei wird nie "
                       "überschrieben;\n"
                       "mit --if-missing ist eine vorhandene Datenbank kein Fehler (für den "
                       "nächtlichen Download)."),
        {{}, {QStringLiteral("if-missing")}, 1, 1},
        cmdCreate};
}

} // namespace orvan::cli
