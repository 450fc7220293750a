/*
 * Prints the format definitions found by formats::listDefinitions() and turns their faults into
 * the return value. formatsCommand() ties cmdFormats to its name and help text. cmdFormats goes
 * through the same list twice, first for the table on the output channel, then for the faults on
 * the error channel.
 */
#include "cli/Command.h"

#include "formats/Definition.h"

namespace orvan::cli {

namespace {

int cmdFormats(Context& c, const Arguments&)
{
    const std::vector<formats::FoundDefinition> found = formats::listDefinitions();
    for (const formats::FoundDefinition& d : found) {
        // The name is padded to 16 columns, and "eigene" carries six blanks to match the twelve
        // letters of "mitgeliefert", so the file column lines up.
        c.out << QStringLiteral("%1  %2  %3")
                     .arg(d.name, -16)
                     .arg(d.builtIn ? QStringLiteral("mitgeliefert")
                                    : QStringLiteral("eigene      "))
                     .arg(d.file)
              << '\n';
        if (!d.description.isEmpty())
            c.out << QStringLiteral("    ") << d.description << '\n';
    }
    // Flushed before the faults, so that the table comes first when both channels end in the same
    // terminal.
    c.out.flush();
    bool faultless = true;
    for (const formats::FoundDefinition& d : found)
        if (!d.fault.isEmpty()) {
            c.err << kProgram << ": " << d.fault << Qt::endl;
            faultless = false;
        }
    if (found.empty())
        return c.fail(NotAllHandled,
                      QStringLiteral("Keine Formatdefinition gefunden (gesucht in „%1“ und „%2“).")
                          .arg(formats::builtInFolder(), formats::userFolder()));
    return faultless ? Success : NotAllHandled;
}

} // namespace

Command formatsCommand()
{
    return Command{QStringLiteral("formats"),
                   QStringLiteral("formats"),
                   QStringLiteral("zeigt jede gefundene Formatdefinition, die mitgelieferten und "
                                  "die eigenen im Ordner\n"
                                  "„formats“ des Datenordners, mit ihrer Datei. Eine fehlerhafte "
                                  "Definition wird mit\n"
                                  "Zeile und Grund genannt (Rückgabewert 1)."),
                   {{}, {}, 0, 0},
                   cmdFormats};
}

} // namespace orvan::cli
