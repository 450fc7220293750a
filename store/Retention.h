#pragma once

#include "common/Result.h"
#include "store/Totals.h"

#include <QDate>
#include <QString>

#include <set>
#include <vector>

// How long the database keeps its calls. The period is kept in the database, so that every PC
// and the command line follow it. Calls go by whole months: a call is deleted once the period
// has passed after the month it was made in, and its month's totals per extension stay in a
// table of their own, so that an overview of that month still shows them.
namespace orvan::store {

class DataControl;

inline const QString kMonthlyTotalsTable = QStringLiteral("Monatssummen");
inline const QString kDataSettingsTable = QStringLiteral("Einstellungen");
inline const QString kRetentionSetting = QStringLiteral("Aufbewahrung");
// Long enough for any office, short enough that a date never leaves the calendar's range.
constexpr int kMaxRetentionMonths = 1200;

// The period in months; 0: without limit (also when none is set).
Result<int> readRetentionMonths(DataControl& data);
// Sets the period (0 to kMaxRetentionMonths) and logs the change.
Status writeRetentionMonths(DataControl& data, int months);
// "12 Monate", "ohne Grenze".
QString retentionText(int months);

// The first day that is kept: calls dated before it are past the period. Invalid for 0 months.
QDate retentionCutoff(int months, const QDate& today);

struct MonthTotals
{
    QDate month; // its first day
    int nst = 0; // 0 for a call without an extension
    CallTotals totals;
};

// What the period deletes: the calls dated before cutoff, summed per month and extension.
struct RetentionPlan
{
    int months = 0;
    QDate cutoff;
    CallTotals calls;
    std::vector<MonthTotals> perMonth; // in order of month and extension
    bool empty() const { return calls.count == 0; }
};

// The calls past the period on today; nothing to delete for a period of 0.
Result<RetentionPlan> planRetention(DataControl& data, int months, const QDate& today);

// Deletes the calls dated before plan.cutoff and adds their totals to the monthly totals, in
// one transaction with its log entry. The calls are summed again inside the transaction; the
// outcome is what was deleted then (calls stored in between count too). A sum that leaves the
// 64-bit range deletes nothing.
Result<RetentionPlan> applyRetention(DataControl& data, const RetentionPlan& plan);

// "01.2025 bis 03.2025, 06.2025": months (first days) in order, runs of months joined.
QString monthsText(const std::set<QDate>& months);

// The totals kept for deleted months, in order of month and extension; none without the table.
Result<std::vector<MonthTotals>> readMonthlyTotals(DataControl& data);

} // namespace orvan::store
