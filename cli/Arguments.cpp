/*
 * Sorts a command's words into positionals, options with values and flags in one pass from left to
 * right, checked against the command's syntax. The first problem ends the parse with its error
 * text, and the number of positionals is checked after the pass.
 */
#include "cli/Arguments.h"

namespace orvan::cli {

Result<Arguments> parseArguments(const QStringList& args, const CommandSyntax& syntax)
{
    Arguments parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A bare "--" and words with a single dash, such as "-h", count as positionals.
        if (!arg.startsWith(QStringLiteral("--")) || arg == u"--") {
            parsed.positionals << arg;
            continue;
        }
        QString name = arg.mid(2);
        QString value;
        bool inlineValue = false;
        // Cut at the first "=": "--db=a=b" gives db the value "a=b".
        if (const qsizetype eq = name.indexOf(u'='); eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }
        if (name == u"help" || syntax.flags.contains(name)) {
            if (inlineValue)
                return Error{QStringLiteral("Die Option --%1 nimmt keinen Wert.").arg(name)};
            parsed.flags.insert(name);
        } else if (syntax.valueOptions.contains(name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size())
                    return Error{QStringLiteral("Bei der Option --%1 fehlt der Wert.").arg(name)};
                // The next word is taken whatever it looks like, so "--db --help" sets db to
                // "--help".
                value = args[++i];
            }
            if (parsed.values.contains(name))
                return Error{QStringLiteral("Die Option --%1 ist doppelt angegeben.").arg(name)};
            parsed.values.insert(name, value);
        } else {
            return Error{QStringLiteral("Unbekannte Option \"%1\".").arg(arg)};
        }
    }
    // Help is granted even when positionals are missing.
    if (parsed.flags.contains(QStringLiteral("help")))
        return parsed;
    if (parsed.positionals.size() < syntax.minPositionals)
        return Error{QStringLiteral("Es fehlt ein Argument.")};
    if (parsed.positionals.size() > syntax.maxPositionals)
        return Error{QStringLiteral("Überzähliges Argument \"%1\".")
                         .arg(parsed.positionals.value(syntax.maxPositionals))};
    return parsed;
}

} // namespace orvan::cli
