/*
 * Copies a database file into a server database and reports what was added. The copying is one
 * call that yields either an error or the counts for calls and tables; the rest checks the two
 * paths beforehand and words the result afterwards. Both databases must be named, as no default or
 * last-used database is consulted.
 */
#include "cli/Command.h"

#include "common/Plural.h"
#include "store/postgres/CopyToServer.h"

namespace orvan::cli {

namespace {

QString rows(std::int64_t n)
{
    return common::counted(n, QStringLiteral("Zeile"), QStringLiteral("Zeilen"));
}

int cmdCopy(Context& c, const Arguments& args)
{
    const QString from = args.value(QStringLiteral("from"));
    const QString to = args.value(QStringLiteral("to"));
    // The syntax entry only permits the two options, so their presence is checked here. If both
    // are empty, the message names --from alone.
    if (from.isEmpty() || to.isEmpty())
        return c.fail(BadArguments,
                      QStringLiteral("copy: Es fehlt %1.")
                          .arg(from.isEmpty() ? QStringLiteral("--from DATEI")
                                              : QStringLiteral("--to SERVER-DATENBANK")));
    auto outcome = store::postgres::copyToServer(from, to);
    if (!outcome)
        return c.fail(DatabaseFailure, outcome.error());
    // Having nothing new to copy is a success, so a repeated run can be scripted without special
    // handling.
    if (outcome->nothingNew()) {
        c.out << QStringLiteral("Nichts kopiert: Die Server-Datenbank enthält schon alles aus "
                                "\"%1\" (%2).")
                     .arg(from, common::verbindungen(outcome->callsBefore))
              << Qt::endl;
        return Success;
    }
    c.out << QStringLiteral("Kopiert: %1").arg(common::verbindungen(outcome->calls));
    // Rows and calls that were there before are mentioned only when there are some: a first copy
    // into an empty database prints just the new counts.
    if (outcome->callsBefore > 0)
        c.out << QStringLiteral(" (%1 schon zuvor kopiert)")
                     .arg(common::verbindungen(outcome->callsBefore));
    c.out << Qt::endl;
    for (const store::postgres::CopiedTable& t : outcome->tables) {
        c.out << QStringLiteral("%1: %2 neu").arg(t.table, rows(t.added));
        if (t.present > 0)
            c.out << QStringLiteral(", %1 schon vorhanden").arg(rows(t.present));
        c.out << Qt::endl;
    }
    return Success;
}

} // namespace

Command copyCommand()
{
    return Command{
        QStringLiteral("copy"),
        QStringLiteral("copy --from DATEI --to SERVER-DATENBANK"),
        QStringLiteral(
            "Kopiert eine Datenbankdatei (Verbindungen, Namen, Telefonbuch, Journal-Buchführung)\n"
            "in eine Server-Datenbank, ganz oder gar nicht. Ein zweiter Lauf kopiert nur, was\n"
            "seitdem in der Datei hinzugekommen ist, und speichert nichts doppelt."),
        {{QStringLiteral("from"), QStringLiteral("to")}, {}, 0, 0},
        cmdCopy};
}

} // namespace orvan::cli
