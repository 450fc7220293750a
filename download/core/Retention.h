#pragma once

#include "common/Result.h"
#include "store/Retention.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace orvan::store {
class DataControl;
}

// The retention period applied: the database's calls past it (store/Retention.h) and the
// finished journals whose last byte arrived before its first kept day.
namespace orvan::download {

struct RetentionRun
{
    store::RetentionPlan calls;
    QStringList journals; // finished journals past the period, by path
    bool empty() const { return calls.empty() && journals.isEmpty(); }
};

// What the database's period deletes on today; nothing for a period of 0.
Result<RetentionRun> planRetention(store::DataControl& data, const QDate& today,
                                   const QString& journals = {});
// The same for a period given.
Result<RetentionRun> planRetention(store::DataControl& data, int months, const QDate& today,
                                   const QString& journals = {});

// Deletes what the plan names: the calls (with their totals kept, logged), then the journals
// (logged as one entry). The outcome is what was deleted.
Result<RetentionRun> applyRetention(store::DataControl& data, const RetentionRun& plan);

// "Nach der Aufbewahrungsfrist von 12 Monaten werden 1.234 Verbindungen vor dem 01.01.2026
// gelöscht …": what a plan deletes, as the question before and the report after says it.
QString retentionSummary(const RetentionRun& run);

// Finished journals in folder and its subfolders whose last change came before cutoff.
QStringList expiredJournals(const QDate& cutoff, const QString& folder);

} // namespace orvan::download
