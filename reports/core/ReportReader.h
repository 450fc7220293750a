#pragma once

#include "common/Result.h"
#include "reports/core/Definition.h"
#include "reports/core/ReportData.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace orvan::reports {

// What a report run needs: the definition, data file 0, the selection formula, the date
// printed on every page.
struct ReportJob
{
    QString definitionPath;
    QString databasePath;
    QString selectionFormula;
    QDate printDate;
    // Parts of the table read side by side; 0 chooses by the table's size and the machine.
    int readers = 0;
    // Each group after the first on a page of its own; unset: as the definition says.
    std::optional<bool> pagePerGroup{};
    // Further fields of the texts ("Währung", …), by name without braces.
    QHash<QString, QString> fields{};
    // Last digits of dialled numbers printed as "x"; unset: the setting "Zielnummern kürzen".
    std::optional<int> shortenDigits{};
    // Asked now and then while reading (from the reading threads); true ends the reading with
    // the error outputCancelled().
    std::function<bool()> cancelled{};
};

// The rows a report selects, and the period its formula bounds.
struct ReportData
{
    ReportRows rows;
    QString period; // "01.10.1997 bis 01.11.1997", "ab …", "bis …" or "alle Verbindungen"
};

// Reads data file 0 once, read-only, and keeps the rows the selection formula selects with
// the columns the definition shows, sorts or groups by.
Result<ReportData> readReport(const ReportDefinition& definition, const ReportJob& job);

} // namespace orvan::reports
