#include "cli/Cli.h"

#include "cli/Command.h"

namespace orvan::cli {

namespace {

QList<Command> commands()
{
    return {createCommand(), listCommand(),       downloadCommand(),  journalCommand(),
            reportCommand(), importCommand(),     phonebookCommand(), formatsCommand(),
            readCommand(),   extensionsCommand(), copyCommand(),      collectCommand(),
            statusCommand(), logCommand(),        tariffsCommand(),   protectedCommand()};
}

QString overallHelp(const QList<Command>& list)
{
    QString text = QStringLiteral("Aufruf: %1 BEFEHL [OPTIONEN]\n\n"
                                  "Kommandozeilenprogramm zu Orvan 308 VUV: Download von der "
                                  "Anlage, Listen, Berichte.\n\n"
                                  "Befehle:\n")
                       .arg(kProgram);
    for (const Command& command : list)
        text += QStringLiteral("  %1\n").arg(command.usage);
    text += QStringLiteral(
                "\n\"%1 BEFEHL --help\" beschreibt einen Befehl, \"%1 --version\" nennt die "
                "Version.\n\n"
                "Rückgabewerte: 0 Erfolg, 1 nicht alle Verbindungen oder Zeilen verarbeitet,\n"
                "2 ungültige Argumente, 3 Datenbank nicht zu öffnen oder zu schreiben,\n"
                "4 Problem mit der seriellen Schnittstelle, 5 das Fensterprogramm lädt gerade\n"
                "selbst Verbindungen oder zeigt sie zur Übernahme an.\n")
                .arg(kProgram);
    return text;
}

} // namespace

int run(const QStringList& args, QTextStream& out, QTextStream& err)
{
    Context c{out, err};
    const QList<Command> list = commands();
    if (args.isEmpty())
        return c.fail(
            BadArguments,
            QStringLiteral("Es fehlt der Befehl; \"%1 --help\" zeigt die Befehle.").arg(kProgram));
    if (args.first() == u"--version") {
        out << QStringLiteral("%1 %2.%3.%4\n")
                   .arg(kProgram)
                   .arg(ORVAN_VERSION_MAJOR)
                   .arg(ORVAN_VERSION_MINOR)
                   .arg(ORVAN_VERSION_PATCH);
        return Success;
    }
    if (args.first() == u"--help" || args.first() == u"-h" || args.first() == u"help") {
        out << overallHelp(list);
        return Success;
    }
    for (const Command& command : list) {
        if (command.name != args.first())
            continue;
        auto parsed = parseArguments(args.mid(1), command.syntax);
        if (!parsed)
            return c.fail(BadArguments, QStringLiteral("%1: %2").arg(command.name, parsed.error()));
        if (parsed->flags.contains(QStringLiteral("help"))) {
            out << QStringLiteral("Aufruf: %1 %2\n\n%3\n")
                       .arg(kProgram, command.usage, command.help);
            return Success;
        }
        return command.run(c, *parsed);
    }
    return c.fail(BadArguments,
                  QStringLiteral("Unbekannter Befehl \"%1\"; \"%2 --help\" zeigt die Befehle.")
                      .arg(args.first(), kProgram));
}

} // namespace orvan::cli
