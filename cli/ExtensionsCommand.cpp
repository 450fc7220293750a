/*
 * Shows or changes the name and the exchange identifier stored for an extension. cmdExtensions
 * settles the action and the number first, then opens the database and reads names and identifiers
 * into memory. For set it changes one entry there, writes the names or identifiers back and prints
 * from the same objects, so the line shown carries the new values without a second read.
 */
#include "cli/Command.h"

#include "store/ExtensionIds.h"
#include "store/Maske.h"
#include "store/Names.h"

namespace orvan::cli {

namespace {

int cmdExtensions(Context& c, const Arguments& args)
{
    const QString action = args.positionals.value(0);
    const bool set = action == u"set";
    // value(0) gives an empty string when no action was typed, which is refused here too. With
    // set, two positionals are required, so positionals[1] can be read below without a further
    // check.
    if ((action != u"list" && !set) || (set && args.positionals.size() != 2) ||
        (!set && args.positionals.size() != 1))
        return c.fail(BadArguments,
                      QStringLiteral("extensions braucht \"list\" oder \"set N [--name NAME] "
                                     "[--exchange-id KENNUNG]\"."));
    if (!set && (args.has(QStringLiteral("name")) || args.has(QStringLiteral("exchange-id"))))
        return c.fail(BadArguments,
                      QStringLiteral("extensions list nimmt weder --name noch --exchange-id."));
    int extension = 0;
    if (set) {
        bool ok = false;
        extension = args.positionals[1].toInt(&ok);
        // toInt leaves ok false for text such as "abc"; a number outside the range, such as 0, is
        // refused as well, so setName and setId get one from 1 to kExtensionCount.
        if (!ok || extension < 1 || extension > store::kExtensionCount)
            return c.fail(
                BadArguments,
                QStringLiteral("\"%1\" ist keine Nebenstelle (1 bis 8).").arg(args.positionals[1]));
        // Presence counts here, not content: --name with an empty value is a valid request, since
        // it removes the name.
        if (!args.has(QStringLiteral("name")) && !args.has(QStringLiteral("exchange-id")))
            return c.fail(BadArguments, QStringLiteral("extensions set braucht --name oder "
                                                       "--exchange-id (leer: entfernen)."));
    }
    auto maske = openForWriting(databasePath(args));
    if (!maske)
        return c.fail(DatabaseFailure, maske.error());
    store::Database& db = *(*maske)->Data.database();
    auto names = store::readExtensionNames(db);
    if (!names)
        return c.fail(DatabaseFailure, names.error());
    auto ids = store::readExtensionIds(db);
    if (!ids)
        return c.fail(DatabaseFailure, ids.error());
    if (set) {
        if (args.has(QStringLiteral("name"))) {
            // Trimmed before the test, so a value of blanks counts as empty: it skips checkName
            // and clears the entry.
            const QString name = args.value(QStringLiteral("name")).trimmed();
            if (!name.isEmpty())
                if (Status s = store::PhoneBook::checkName(name); !s)
                    return c.fail(BadArguments, s.error());
            names->setName(extension, name);
            if (Status s = store::writeExtensionNames(db, *names); !s)
                return c.fail(DatabaseFailure, s.error());
        }
        if (args.has(QStringLiteral("exchange-id"))) {
            const QString id = args.value(QStringLiteral("exchange-id")).trimmed();
            if (!id.isEmpty())
                if (Status s = store::ExtensionIds::checkId(id); !s)
                    return c.fail(BadArguments, s.error());
            ids->setId(extension, id);
            if (Status s = store::writeExtensionIds(db, *ids); !s)
                return c.fail(BadArguments, s.error());
        }
    }
    // The negative width pads the name on the right, so that the identifiers line up; trimmed()
    // drops that padding when no identifier follows.
    for (int n = 1; n <= store::kExtensionCount; ++n)
        if (!set || n == extension)
            c.out << QStringLiteral("%1  %2  %3")
                         .arg(n)
                         .arg(names->name(n), -store::kMaxNameLength / 2)
                         .arg(ids->id(n))
                         .trimmed()
                  << '\n';
    return Success;
}

} // namespace

Command extensionsCommand()
{
    return Command{
        QStringLiteral("extensions"),
        QStringLiteral("extensions list | extensions set N [--name NAME] [--exchange-id KENNUNG] "
                       "[--db PFAD]"),
        QStringLiteral(
            "list zeigt die acht Nebenstellen mit ihrem Namen und der Kennung, unter der "
            "die Anlage sie\n"
            "nennt („Büro“, „201“, „SIP/201“); set setzt sie für die Nebenstelle N (ein "
            "leerer Wert entfernt\n"
            "sie). Beides steht in der Datenbank. Die Übernahme ordnet die Sätze einer "
            "Anlage über die\n"
            "Kennung den Nebenstellen 1 bis 8 zu."),
        {{QStringLiteral("db"), QStringLiteral("name"), QStringLiteral("exchange-id")}, {}, 1, 2},
        cmdExtensions};
}

} // namespace orvan::cli
