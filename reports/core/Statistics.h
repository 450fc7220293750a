#pragma once

#include "common/Result.h"
#include "reports/core/ReportData.h"
#include "store/Names.h"

#include <QDate>
#include <QString>

#include <array>
#include <string_view>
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

// Kinds of call by the German number plan's prefixes, in the order the statistics list them.
enum class CallKind { Local, LongDistance, Mobile, Abroad, Service };
constexpr int kCallKinds = 5;
CallKind callKind(std::string_view number);
QString callKindName(CallKind kind);

constexpr int kExtensionNumbers = 20; // numbers listed for the chosen extension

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
    // The calls by kind (index: CallKind) and by the hour they began; kept monthly totals
    // have neither and are left out of these and of the extension's numbers.
    std::array<Totals, kCallKinds> byKind;
    std::array<Totals, 24> byHour;
    std::int64_t withoutHour = 0; // calls whose time is no clock time
    // The numbers one extension dialled, highest amount first; private calls as one line
    // without a number, those beyond the list summed in otherNumbers. 0: no extension chosen.
    int numbersExtension = 0;
    std::vector<StatisticsEntry> extensionNumbers;
    Totals otherNumbers;
    std::int64_t otherNumberCount = 0;
    Totals totals;
    std::int64_t unreadable = 0;      // rows left out because a value could not be read
    std::int64_t computedAmounts = 0; // amounts the take-over computed from the tariffs
    QString namesProblem;
    // What the totals say of months whose calls the retention period deleted.
    std::vector<QString> keptNotes;
};

constexpr int kTopEntries = 10;

// Reads the calls of the period from..to (both inclusive) of the database at path.
// shortenDigits: unset, the setting "Zielnummern kürzen". numbersExtension: the extension
// (1 to 8) whose dialled numbers are listed, 0 for none.
Result<Statistics> readStatistics(const QString& databasePath, const QDate& from, const QDate& to,
                                  std::optional<int> shortenDigits, const QDate& printDate,
                                  int numbersExtension = 0);

constexpr int kStatisticsPages = 2;
// Paints page 0 (chart and top list) or 1 (kinds, hours, the extension's numbers), A4
// portrait, coordinates in twips, origin at 0,0.
void paintStatisticsPage(QPainter& painter, const Statistics& statistics, int page = 0);
// The pages as PDF, completely or not at all.
Status writeStatisticsPdf(const Statistics& statistics, const QString& path);

// "Okt 1997" for the chart's axis.
QString monthLabel(const QDate& month);

} // namespace orvan::reports
