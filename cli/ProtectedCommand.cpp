/*
 * Lists, adds or removes the protected numbers kept in the database. The command object built at
 * the end ties usage text and options to one handler, which checks the action, opens the database
 * and takes either the editing or the listing branch. Both branches work on the same Data object,
 * and the database is opened for writing even for a plain listing. An edit answers whether it
 * changed anything, and that answer selects message and exit code.
 */
#include "cli/Command.h"

#include "store/Maske.h"
#include "store/Privacy.h"

namespace orvan::cli {

namespace {

int cmdProtected(Context& c, const Arguments& args)
{
    const QString action = args.positionals.value(0);
    const bool list = action == u"list";
    // "list" stands alone, the other two need exactly one number: "list 0123" and a bare "add"
    // both end here, before a database is opened.
    if ((!list && action != u"add" && action != u"remove") ||
        args.positionals.size() != (list ? 1 : 2))
        return c.fail(BadArguments, QStringLiteral("protected braucht \"list\", \"add NUMMER\" "
                                                   "oder \"remove NUMMER\"."));
    auto maske = openForWriting(databaseToOpen(c, args));
    if (!maske)
        return c.fail(DatabaseFailure, maske.error());
    store::DataControl& data = (*maske)->Data;
    if (!list) {
        const QString number = args.positionals[1];
        // Checked ahead of the edit so that a malformed number ends as BadArguments; a failure of
        // the edit itself ends as DatabaseFailure.
        if (auto clean = store::PhoneBook::cleanNumber(number); !clean)
            return c.fail(BadArguments, clean.error());
        auto changed = action == u"add" ? store::addProtectedNumber(data, number)
                                        : store::removeProtectedNumber(data, number);
        if (!changed)
            return c.fail(DatabaseFailure, changed.error());
        // Dereferenced without a check because the same text has already passed cleanNumber()
        // above.
        const QString clean = *store::PhoneBook::cleanNumber(number);
        // Adding a number that is already there still succeeds, while removing one that is not
        // there ends with NotAllHandled.
        if (action == u"add")
            c.out << (*changed ? QStringLiteral("Geschützt: %1").arg(clean)
                               : QStringLiteral("%1 ist schon geschützt.").arg(clean))
                  << '\n';
        else if (*changed)
            c.out << QStringLiteral("Nicht mehr geschützt: %1").arg(clean) << '\n';
        else
            return c.fail(NotAllHandled,
                          QStringLiteral("%1 ist keine geschützte Rufnummer.").arg(clean));
        return Success;
    }
    auto numbers = store::readProtectedNumbers(data);
    if (!numbers)
        return c.fail(DatabaseFailure, numbers.error());
    for (const QString& number : numbers->numbers())
        c.out << number << '\n';
    return Success;
}

} // namespace

Command protectedCommand()
{
    return Command{
        QStringLiteral("protected"),
        QStringLiteral(
            "protected list | protected add NUMMER | protected remove NUMMER [--db PFAD]"),
        QStringLiteral(
            "Die geschützten Rufnummern (Betriebsrat, Beratungsstellen, Betriebsarzt): eine "
            "Rufnummer oder\n"
            "Vorwahl je Eintrag, in der Datenbank. Verbindungen zu ihnen werden von der "
            "Übernahme an mit\n"
            "gekürzter Rufnummer gespeichert (wie „Zielnummern kürzen“, mindestens drei "
            "Ziffern): die volle\n"
            "Nummer erreicht die Datenbank nie. Früher gespeicherte Verbindungen bleiben, wie "
            "sie sind."),
        {{QStringLiteral("db")}, {}, 1, 2},
        cmdProtected};
}

} // namespace orvan::cli
