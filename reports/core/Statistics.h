#pragma once

#include "common/Result.h"
#include "reports/core/ReportData.h"
#include "store/Names.h"

#include <QDate>
#include <QString>

#include <array>
#include <vector>

class QPainter;

// The statistics of a period: the amount of each extension in each month (a stacked bar
// chart) and the ten numbers or phone-book names with the highest amounts, with the period's
// totals. The calls are selected and summed as the overview does.
namespace orvan::reports {

struct StatisticsEntry
{
    QString label; // the phone book's name, else the number (shortened as set)
    Totals totals;
};

struct Statistics
{
    QDate from;
    QDate to;
    QString database; // file name
    QDate printDate;
    store::ExtensionNames extensionNames;
    int shortenDigits = 0;
    bool phoneBookNames = false; // the database has a phone book that may name the top list
    std::vector<QDate> months;   // the first day of each month of the period
    // amounts[month][extension - 1], ten-thousandths; calls without an extension 1 to 8 are
    // in the totals but not in the chart.
    std::vector<std::array<std::int64_t, store::kExtensionCount>> amounts;
    std::vector<StatisticsEntry> top; // at most ten, highest amount first
    Totals totals;
    std::int64_t unreadable = 0;      // rows left out because a value could not be read
    std::int64_t computedAmounts = 0; // amounts the take-over computed from the tariffs
    QString namesProblem;
    // What the totals say of months whose calls the retention period deleted.
    std::vector<QString> keptNotes;
};

constexpr int kTopEntries = 10;

// Reads the calls of the period from..to (both inclusive) of the database at path.
// shortenDigits: unset, the setting "Zielnummern kürzen".
Result<Statistics> readStatistics(const QString& databasePath, const QDate& from, const QDate& to,
                                  std::optional<int> shortenDigits, const QDate& printDate);

// Paints the one page (A4 portrait, coordinates in twips, origin at 0,0).
void paintStatisticsPage(QPainter& painter, const Statistics& statistics);
// The page as PDF, completely or not at all.
Status writeStatisticsPdf(const Statistics& statistics, const QString& path);

// "Okt 1997" for the chart's axis.
QString monthLabel(const QDate& month);

} // namespace orvan::reports
