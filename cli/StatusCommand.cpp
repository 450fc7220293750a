/*
 * Prints a line for each collected system and condenses them all into one exit code. The states
 * come from readCollectorStates and are judged by judgeState against one moment and one limit in
 * days. A single unreadable or stale state is enough for NotAllHandled, but the loop still goes
 * through the rest.
 */
#include "cli/Command.h"

#include "common/Plural.h"
#include "download/core/CollectorState.h"

#include <QDateTime>

namespace orvan::cli {

namespace {

int cmdStatus(Context& c, const Arguments& args)
{
    int staleDays = download::staleDaysSetting();
    // The option overrides the setting. "0", "-3" and "abc" are all refused: toInt clears ok for
    // text that is no number, and 1 is the smallest limit.
    if (args.has(QStringLiteral("stale-days"))) {
        bool ok = false;
        staleDays = args.value(QStringLiteral("stale-days")).toInt(&ok);
        if (!ok || staleDays < 1)
            return c.fail(BadArguments,
                          QStringLiteral("--stale-days nimmt eine Zahl von Tagen ab 1."));
    }
    const auto states = download::readCollectorStates();
    // Without this test an empty list would leave allFresh true and end in Success although
    // nothing is collected.
    if (states.empty()) {
        c.out << QStringLiteral("Keine Anlage wird gesammelt.") << '\n';
        return NotAllHandled;
    }
    // Taken once, so that all systems are judged by the same moment even when midnight passes
    // during the loop.
    const QDateTime now = QDateTime::currentDateTime();
    bool allFresh = true;
    for (const auto& [name, state] : states) {
        if (!state) {
            c.err << kProgram << ": " << state.error() << Qt::endl;
            allFresh = false;
            continue;
        }
        const download::StateVerdict verdict = download::judgeState(*state, now, staleDays);
        allFresh = allFresh && verdict.fresh;
        c.out << state->source << ": " << verdict.text;
        // callsToday counts for state->day, so a count left from an earlier day must not be shown
        // as today's.
        if (state->day == now.date())
            c.out << QStringLiteral(", heute ") + common::verbindungen(state->callsToday);
        c.out << '\n';
        // The last error is shown even for a fresh system and does not affect the exit code.
        if (!state->lastError.isEmpty())
            c.out << QStringLiteral("  Letzter Fehler (%1): %2")
                         .arg(state->lastErrorAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                              state->lastError)
                  << '\n';
    }
    return allFresh ? Success : NotAllHandled;
}

} // namespace

Command statusCommand()
{
    return Command{
        QStringLiteral("status"),
        QStringLiteral("status [--stale-days N]"),
        QStringLiteral("zeigt für jede gesammelte Anlage, ob sie verbunden ist und wann die letzte "
                       "Verbindung kam;\n"
                       "Exit-Code 0, wenn jede frisch ist, 1, wenn eine seit N Tagen (Einstellung "
                       "„Tage ohne Verbindungsdaten“,\n"
                       "sonst 2) nichts geliefert hat oder ihr Sammeln beendet ist."),
        {{QStringLiteral("stale-days")}, {}, 0, 0},
        cmdStatus};
}

} // namespace orvan::cli
