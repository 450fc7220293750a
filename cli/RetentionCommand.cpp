/*
 * Shows or sets how long calls are kept and, on request, deletes what is older. cmdRetention()
 * opens the database for writing only if it has to, settles the number of months, plans the
 * deletion, and then prints the plan or has applyRetention() carry it out. applyRetention() is
 * visible outside this unit and makes its own plan if it is given none.
 */
#include "cli/Command.h"

#include "download/core/Retention.h"
#include "store/Maske.h"

#include <QDate>

namespace orvan::cli {

namespace {

int cmdRetention(Context& c, const Arguments& args)
{
    const bool setting = args.has(QStringLiteral("months"));
    const bool apply = args.flags.contains(QStringLiteral("apply"));
    int months = 0;
    if (setting) {
        bool ok = false;
        months = args.value(QStringLiteral("months")).toInt(&ok);
        // ok is false for "abc", an empty text or a number too large for int. 0 is valid and means
        // no limit.
        if (!ok || months < 0 || months > store::kMaxRetentionMonths)
            return c.fail(BadArguments, QStringLiteral("--months nimmt eine Zahl von Monaten von 0 "
                                                       "bis %1 (0 = ohne Grenze).")
                                            .arg(store::kMaxRetentionMonths));
    }
    const QString path = databaseToOpen(c, args);
    std::unique_ptr<store::Maske> maske;
    if (setting || apply) {
        auto opened = openForWriting(path);
        if (!opened)
            return c.fail(DatabaseFailure, opened.error());
        maske = std::move(opened).value();
    } else {
        // Showing needs no write access. ReadOnly must be set before load(), which opens the data.
        maske = std::make_unique<store::Maske>(path);
        maske->Data.ReadOnly = true;
        if (Status s = maske->load(); !s)
            return c.fail(DatabaseFailure, openError(path, s.error()));
    }
    // Stored before planning, so "--months 6 --apply" deletes by the new period; the setting stays
    // even if a later step fails.
    if (setting) {
        if (Status s = store::writeRetentionMonths(maske->Data, months); !s)
            return c.fail(DatabaseFailure, s.error());
    } else {
        auto read = store::readRetentionMonths(maske->Data);
        if (!read)
            return c.fail(DatabaseFailure, read.error());
        months = *read;
    }
    c.out << QStringLiteral("Verbindungen aufbewahren: %1").arg(store::retentionText(months))
          << '\n';
    auto plan = download::planRetention(maske->Data, months, QDate::currentDate());
    if (!plan)
        return c.fail(DatabaseFailure, plan.error());
    // Without --apply nothing is deleted. With 0 months the line above already says everything.
    if (!apply) {
        if (months > 0)
            c.out << (plan->empty() ? download::retentionSummary(*plan)
                                    : QStringLiteral("Zu löschen (mit --apply): ") +
                                          download::retentionSummary(*plan))
                  << '\n';
        return Success;
    }
    // applyRetention() has reported any error itself, so only the exit code is left to choose.
    return applyRetention(c, maske->Data, &*plan) ? Success : DatabaseFailure;
}

} // namespace

// Returns false only after reporting the error through c.fail(). A given plan is copied, so the
// caller keeps its own.
bool applyRetention(Context& c, store::DataControl& data, const download::RetentionRun* planned)
{
    std::optional<download::RetentionRun> plan;
    if (planned) {
        plan = *planned;
    } else {
        auto made = download::planRetention(data, QDate::currentDate());
        if (!made) {
            c.fail(DatabaseFailure, made.error());
            return false;
        }
        plan = std::move(made).value();
    }
    // No limit, or nothing old enough, counts as success and prints nothing.
    if (plan->calls.months == 0 || plan->empty())
        return true;
    auto done = download::applyRetention(data, *plan);
    if (!done) {
        c.fail(DatabaseFailure, done.error());
        return false;
    }
    // Reports the result of the deletion, not the plan.
    c.out << QStringLiteral("Gelöscht: ") + download::retentionSummary(*done) << '\n';
    return true;
}

Command retentionCommand()
{
    return Command{
        QStringLiteral("retention"),
        QStringLiteral("retention [--db PFAD] [--months N] [--apply]"),
        QStringLiteral(
            "zeigt, wie lange die Datenbank ihre Verbindungen aufbewahrt, und was davor liegt;\n"
            "--months N setzt die Frist (0 = ohne Grenze, im Protokoll vermerkt), --apply löscht\n"
            "jetzt die Verbindungen und abgeschlossenen Journale vor der Frist. Die Summen\n"
            "gelöschter Monate bleiben je Nebenstelle für die Übersicht erhalten."),
        {{QStringLiteral("db"), QStringLiteral("months")}, {QStringLiteral("apply")}, 0, 0},
        cmdRetention};
}

} // namespace orvan::cli
