/*
 * Replaces the tariff table from a CSV file or writes it out as one. The handler picks import or
 * export by the first positional and passes the second on as the file. Import parses the file
 * before it opens the database for writing; export reads the table by path and confirms on
 * standard output unless the CSV itself goes there.
 */
#include "cli/Command.h"

#include "common/Plural.h"
#include "store/Maske.h"
#include "store/Tariffs.h"

namespace orvan::cli {

namespace {

QString tariffCount(int n)
{
    return common::counted(n, QStringLiteral("Tarif"), QStringLiteral("Tarife"));
}

int cmdImport(Context& c, const Arguments& args, const QString& file)
{
    // Parsing comes first, so a file with a faulty line is refused while the stored table is still
    // untouched.
    auto read = readImport(file, store::parseTariffCsv);
    if (!read)
        return c.fail(BadArguments, read.error());
    auto maske = openForWriting(databaseToOpen(c, args));
    if (!maske)
        return c.fail(DatabaseFailure, maske.error());
    if (Status s = store::writeTariffs((*maske)->Data, *read); !s)
        return c.fail(DatabaseFailure, s.error());
    c.out << QStringLiteral("Tariftabelle ersetzt: %1.").arg(tariffCount(read->size())) << '\n';
    return Success;
}

int cmdExport(Context& c, const Arguments& args, const QString& file)
{
    const QString path = databaseToOpen(c, args);
    // "-" stands for standard output. There is no file to overwrite in that case, so the check of
    // the target is skipped.
    const bool toStandardOutput = file == u"-";
    if (!toStandardOutput)
        if (Status s = checkOutputOption(args, file, path); !s)
            return c.fail(BadArguments, s.error());
    auto tariffs = store::readTariffs(path);
    if (!tariffs)
        return c.fail(DatabaseFailure, openError(path, tariffs.error()));
    if (Status s =
            writeExport(c, file, store::tariffCsv(*tariffs), QStringLiteral("Die Tariftabelle"));
        !s)
        return c.fail(DatabaseFailure, s.error());
    // The CSV has gone to standard output, and a confirmation would end up as an extra line in it.
    if (toStandardOutput)
        return Success;
    c.out << QStringLiteral("%1 in %2 geschrieben.")
                 .arg(tariffCount(tariffs->size()), outputName(file))
          << '\n';
    return Success;
}

int cmdTariffs(Context& c, const Arguments& args)
{
    // Position decides, not content: "export import" writes the table to a file called import.
    const QString action = args.positionals.value(0);
    const QString file = args.positionals.value(1);
    if (action == u"import")
        return cmdImport(c, args, file);
    if (action == u"export")
        return cmdExport(c, args, file);
    return c.fail(
        BadArguments,
        QStringLiteral("Unbekannte Aktion \"%1\" (erlaubt: import, export).").arg(action));
}

} // namespace

// Exactly two positionals are required, action and file, so the handler can rely on both being
// present.
Command tariffsCommand()
{
    return Command{
        QStringLiteral("tariffs"),
        QStringLiteral("tariffs import|export DATEI [--db PFAD] [--force]"),
        QStringLiteral(
            "Liest die Tariftabelle aus einer CSV-Datei in die Datenbank (import, ersetzt die "
            "ganze\n"
            "Tabelle) oder schreibt sie in eine (export). CSV: Semikolon, Kopfzeile "
            "\"Vorwahl;Preis;Takt\",\n"
            "wahlweise gefolgt von \";Erster Takt;Grundpreis\"; Preise in Euro mit Dezimalkomma "
            "(bis zu acht\n"
            "Nachkommastellen), Takte in Sekunden. Die längste passende Vorwahl gilt, eine leere "
            "passt auf jede\n"
            "Rufnummer. Verbindungen, für die die Anlage keinen Betrag sendet, berechnet die "
            "Übernahme danach.\n"
            "Eine fehlerhafte Zeile lässt den ganzen Import aus und wird genannt. Beim Export "
            "ersetzt nur\n"
            "--force eine vorhandene Datei, \"-\" als DATEI schreibt auf die Standardausgabe."),
        {{QStringLiteral("db")}, {QStringLiteral("force")}, 2, 2},
        cmdTariffs};
}

} // namespace orvan::cli
