/*
 * Turns one command line into one command run and an exit code. run() answers requests for the
 * version and the general help itself; otherwise it finds the command by the first argument,
 * parses the rest by that command's syntax and hands it to runJob(). runJob() decides where the
 * output goes: straight to the caller's streams, through LogLines for jobs, or into strings held
 * back under --quiet. The command sees only its Context and need not know which.
 */
#include "cli/Cli.h"

#include "cli/Command.h"
#include "cli/LogLines.h"

namespace orvan::cli {

namespace {

// The order here is the order in the help text. Names must be unique, since run() takes the first
// match.
QList<Command> commands()
{
    return {createCommand(),   listCommand(),       downloadCommand(),  journalCommand(),
            reportCommand(),   importCommand(),     phonebookCommand(), formatsCommand(),
            readCommand(),     extensionsCommand(), copyCommand(),      collectCommand(),
            statusCommand(),   logCommand(),        tariffsCommand(),   protectedCommand(),
            retentionCommand()};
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
    // These sentences repeat the values of ExitCode and the choices made in isJob() and
    // mayBeQuiet(); a change there needs one here.
    text += QStringLiteral(
                "\n\"%1 BEFEHL --help\" beschreibt einen Befehl, \"%1 --version\" nennt die "
                "Version.\n\n"
                "Rückgabewerte: 0 Erfolg, 1 nicht alle Verbindungen oder Zeilen verarbeitet,\n"
                "2 ungültige Argumente, 3 Datenbank nicht zu öffnen oder zu schreiben,\n"
                "4 Problem mit der seriellen Schnittstelle, 5 das Fensterprogramm lädt gerade\n"
                "selbst Verbindungen oder zeigt sie zur Übernahme an.\n\n"
                "download, read, journal import, create und collect beginnen jede Zeile mit Datum "
                "und Uhrzeit;\n"
                "mit --quiet geben download, read, journal, create und report nur dann etwas aus, "
                "wenn sie\n"
                "scheitern (für cron mit MAILTO).\n")
                .arg(kProgram);
    return text;
}

// The commands a nightly job or a service runs: what they print are log lines, dated. A
// journal's list and the formats' list are not.
bool isJob(const QString& command, const Arguments& args)
{
    // Without a subcommand value(0) is an empty string, so a bare "journal" is no job.
    if (command == u"journal")
        return args.positionals.value(0) == u"import";
    return command == u"download" || command == u"collect" || command == u"read" ||
           command == u"create";
}

// Commands that a job runs once and that may keep quiet unless they fail (--quiet), so that
// cron mails only a failure.
bool mayBeQuiet(const QString& command)
{
    return command == u"download" || command == u"read" || command == u"journal" ||
           command == u"create" || command == u"report";
}

int runJob(const Command& command, const Arguments& args, QTextStream& out, QTextStream& err,
           bool quiet)
{
    // Quiet: everything is kept until the end and printed only when the command failed.
    QString keptOut;
    QString keptErr;
    QTextStream keepOut(&keptOut);
    QTextStream keepErr(&keptErr);
    // A job's text passes through lineOut and LogLines into toOut, which is the caller's stream or
    // the kept string. Other commands write to toOut directly, and the line streams stay empty.
    QTextStream& toOut = quiet ? keepOut : out;
    QTextStream& toErr = quiet ? keepErr : err;
    const bool dated = isJob(command.name, args);
    LogLines datedOut(toOut);
    LogLines datedErr(toErr);
    QTextStream lineOut(&datedOut);
    QTextStream lineErr(&datedErr);
    Context c{dated ? lineOut : toOut, dated ? lineErr : toErr};
    const int code = command.run(c, args);
    // Flushed from the command's side outwards: the line streams must empty into LogLines first,
    // or the last lines would be missing from the kept strings.
    lineOut.flush();
    lineErr.flush();
    keepOut.flush();
    keepErr.flush();
    // On success the kept text is dropped. On failure all of out comes before all of err; the
    // order between the two is not recorded.
    if (quiet && code != Success) {
        out << keptOut;
        err << keptErr;
        out.flush();
        err.flush();
    }
    return code;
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
        QStringList rest = args.mid(1);
        // Taken out before parsing for the commands that may be quiet. For the others it stays in
        // place, and parseArguments judges it by their syntax.
        const bool quiet =
            mayBeQuiet(command.name) && rest.removeAll(QStringLiteral("--quiet")) > 0;
        auto parsed = parseArguments(rest, command.syntax);
        if (!parsed)
            return c.fail(BadArguments, QStringLiteral("%1: %2").arg(command.name, parsed.error()));
        if (parsed->flags.contains(QStringLiteral("help"))) {
            // One arg() call with all three texts replaces in a single pass, so a "%1" inside a
            // usage or help text would stay as it is.
            out << QStringLiteral("Aufruf: %1 %2\n\n%3\n")
                       .arg(kProgram, command.usage, command.help);
            return Success;
        }
        return runJob(command, *parsed, out, err, quiet);
    }
    // The first argument is free user text; passing both texts to one arg() call keeps a "%2"
    // typed there from being replaced.
    return c.fail(BadArguments,
                  QStringLiteral("Unbekannter Befehl \"%1\"; \"%2 --help\" zeigt die Befehle.")
                      .arg(args.first(), kProgram));
}

} // namespace orvan::cli
