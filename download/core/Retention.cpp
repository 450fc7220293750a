/*
 * Finds what has outlived the retention period and deletes it in two steps. The planning functions
 * collect the expired calls and the journal files older than the same cutoff date; applyRetention
 * then works from that plan without searching again, so what the user confirmed is what is
 * deleted. RetentionRun serves as both plan and outcome, which lets retentionSummary word either
 * one.
 */
#include "download/core/Retention.h"

#include "common/Plural.h"
#include "download/core/Journal.h"
#include "store/ChangeLog.h"
#include "store/DataControl.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace orvan::download {

QStringList expiredJournals(const QDate& cutoff, const QString& folder)
{
    QStringList expired;
    // An invalid cutoff or a missing folder gives an empty list, not an error, so nothing is
    // selected for deletion.
    if (!cutoff.isValid() || !QDir(folder).exists())
        return expired;
    // The comparison is strict and in local time: with a cutoff of 01.01.2026, a file last changed
    // on 31.12.2025 at 23:59 is listed, one changed at 00:00 on 01.01.2026 is kept.
    const QDateTime first(cutoff.startOfDay());
    QDirIterator it(folder, {QStringLiteral("*.done")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        if (file.lastModified() < first)
            expired << file.filePath();
    }
    // QDirIterator promises no order; sorting makes the plan and the log entry repeatable.
    expired.sort();
    return expired;
}

Result<RetentionRun> planRetention(store::DataControl& data, int months, const QDate& today,
                                   const QString& journals)
{
    auto calls = store::planRetention(data, months, today);
    if (!calls)
        return Error{calls.error()};
    RetentionRun run;
    run.calls = std::move(calls).value();
    // The cutoff comes from the calls' plan, so calls and journals share one boundary.
    run.journals =
        expiredJournals(run.calls.cutoff, journals.isEmpty() ? journalFolder() : journals);
    return run;
}

Result<RetentionRun> planRetention(store::DataControl& data, const QDate& today,
                                   const QString& journals)
{
    auto months = store::readRetentionMonths(data);
    if (!months)
        return Error{months.error()};
    return planRetention(data, *months, today, journals);
}

Result<RetentionRun> applyRetention(store::DataControl& data, const RetentionRun& plan)
{
    RetentionRun done;
    // The calls go first: if this fails, no journal has been touched yet.
    auto calls = store::applyRetention(data, plan.calls);
    if (!calls)
        return Error{calls.error()};
    done.calls = std::move(calls).value();
    QStringList failures;
    QStringList names;
    for (const QString& path : plan.journals) {
        // A journal that cannot be removed does not stop the others; its error is collected and
        // its path stays out of the outcome and the log.
        if (Status s = removeFinishedJournal(path); !s) {
            failures << s.error();
            continue;
        }
        done.journals << path;
        names << QFileInfo(path).fileName();
    }
    if (!names.isEmpty()) {
        const QString detail =
            QStringLiteral("%1 vor dem %2 (Frist %3): %4")
                .arg(common::counted(names.size(), QStringLiteral("Journal"),
                                     QStringLiteral("Journale")),
                     plan.calls.cutoff.toString(QStringLiteral("dd.MM.yyyy")),
                     store::retentionText(plan.calls.months), names.join(QStringLiteral(", ")));
        if (Status s = store::logChange(
                data, {QStringLiteral("Journale gelöscht nach Aufbewahrungsfrist"), detail, {}});
            !s)
            failures << s.error();
    }
    // An error here does not mean that nothing was deleted: the calls and the other journals are
    // already gone.
    if (!failures.isEmpty())
        return Error{failures.join(u'\n')};
    return done;
}

QString retentionSummary(const RetentionRun& run)
{
    QStringList parts;
    if (!run.calls.empty())
        parts << QStringLiteral("%1 vor dem %2 (%3, %4)")
                     .arg(common::verbindungen(run.calls.calls.count),
                          run.calls.cutoff.toString(QStringLiteral("dd.MM.yyyy")),
                          store::formatTotalDuration(run.calls.calls.seconds),
                          run.calls.calls.amountText());
    if (!run.journals.isEmpty())
        parts << common::counted(run.journals.size(), QStringLiteral("abgeschlossenes Journal"),
                                 QStringLiteral("abgeschlossene Journale"));
    // A period of 0 means no limit and takes precedence over any parts gathered above.
    if (run.calls.months == 0)
        return QStringLiteral("Die Verbindungen werden ohne Grenze aufbewahrt.");
    if (parts.isEmpty())
        return QStringLiteral("Nichts liegt vor der Aufbewahrungsfrist von %1.")
            .arg(store::retentionText(run.calls.months));
    return QStringLiteral("Aufbewahrungsfrist %1: %2")
        .arg(store::retentionText(run.calls.months), parts.join(QStringLiteral(" und ")));
}

} // namespace orvan::download
