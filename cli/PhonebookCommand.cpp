/*
 * Moves the phone book between a CSV file and the database. cmdPhonebook picks the direction:
 * cmdImport parses the file, merges it into a book in memory and writes that book back; cmdExport
 * reads the stored names and writes the book out as CSV. Both check what they can about the file
 * before they touch the database.
 */
#include "cli/Command.h"

#include "common/Plural.h"
#include "store/Maske.h"
#include "store/Names.h"

namespace orvan::cli {

namespace {

int cmdImport(Context& c, const Arguments& args, const QString& file)
{
    // The file is parsed completely before the database is opened, so a faulty line ends the
    // import with the stored book unchanged.
    auto read = readImport(file, store::parsePhoneBookCsv);
    if (!read)
        return c.fail(BadArguments, read.error());

    const QString path = databaseToOpen(c, args);
    auto maske = openForWriting(path);
    if (!maske)
        return c.fail(DatabaseFailure, maske.error());
    store::DataControl& db = (*maske)->Data;
    // With --replace the book stays empty, and the merge below leaves just the file's entries.
    // Otherwise it starts from the stored ones, and failing to read them must end the import:
    // writing a book without them would lose them.
    store::PhoneBook book;
    if (!args.flags.contains(QStringLiteral("replace"))) {
        auto stored = store::readPhoneBook(db);
        if (!stored)
            return c.fail(DatabaseFailure, stored.error());
        book = std::move(stored).value();
    }
    const store::PhoneBook::Merged merged = book.merge(*read);
    // The merged book is written as a whole, which is why the stored entries had to be in it.
    if (Status s = store::writePhoneBook(db, book); !s)
        return c.fail(DatabaseFailure, s.error());
    c.out << QStringLiteral("Telefonbuch: %1 neu, %2 geändert, %3 insgesamt.")
                 .arg(merged.added)
                 .arg(merged.renamed)
                 .arg(common::counted(book.size(), QStringLiteral("Eintrag"),
                                      QStringLiteral("Einträge")))
          << '\n';
    return Success;
}

int cmdExport(Context& c, const Arguments& args, const QString& file)
{
    const QString path = databaseToOpen(c, args);
    const bool toStandardOutput = file == u"-";
    // Standard output has no file that could be overwritten, so the check is for real files.
    if (!toStandardOutput)
        if (Status s = checkOutputOption(args, file, path); !s)
            return c.fail(BadArguments, s.error());
    auto names = store::readNames(path);
    if (!names)
        return c.fail(DatabaseFailure, openError(path, names.error()));
    if (Status s = writeExport(c, file, store::phoneBookCsv(names->phoneBook),
                               QStringLiteral("Das Telefonbuch"));
        !s)
        return c.fail(DatabaseFailure, s.error());
    // The closing message goes to the same output as the CSV and would end up as an extra line in
    // the data.
    if (toStandardOutput)
        return Success;
    c.out << QStringLiteral("%1 des Telefonbuchs in %2 geschrieben.")
                 .arg(common::counted(names->phoneBook.size(), QStringLiteral("Eintrag"),
                                      QStringLiteral("Einträge")),
                      outputName(file))
          << '\n';
    return Success;
}

int cmdPhonebook(Context& c, const Arguments& args)
{
    // The command is declared with exactly two positionals; value() would give an empty text for a
    // missing one, which matches neither action.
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

Command phonebookCommand()
{
    return Command{
        QStringLiteral("phonebook"),
        QStringLiteral("phonebook import|export DATEI [--db PFAD] [--replace] [--force]"),
        QStringLiteral(
            "Liest das Telefonbuch aus einer CSV-Datei in die Datenbank (import) oder schreibt es\n"
            "in eine (export). CSV: UTF-8, Semikolon, Kopfzeile \"Rufnummer;Name\"; eine Rufnummer "
            "darf\n"
            "auch eine Vorwahl sein (der längste passende Eintrag benennt eine Verbindung).\n"
            "Beim Import kommen die Einträge der Datei hinzu, eine vorhandene Rufnummer erhält den "
            "Namen\n"
            "aus der Datei; --replace ersetzt das ganze Telefonbuch. Eine fehlerhafte Zeile lässt "
            "den\n"
            "ganzen Import aus und wird genannt. Beim Export ersetzt nur --force eine vorhandene "
            "Datei,\n"
            "\"-\" als DATEI schreibt auf die Standardausgabe. Einen Namen, den eine "
            "Tabellenkalkulation\n"
            "als Formel läse (= + - @ am Anfang), schreibt der Export mit einem Apostroph davor; "
            "der Import\n"
            "nimmt es wieder ab."),
        {{QStringLiteral("db")}, {QStringLiteral("replace"), QStringLiteral("force")}, 2, 2},
        cmdPhonebook};
}

} // namespace orvan::cli
