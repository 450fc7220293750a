#pragma once

#include "common/Result.h"
#include "reports/core/ReportDocument.h"
#include "store/Privacy.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace orvan::reports {

// The monthly statement of private calls for payroll: per extension its name, how many private
// calls, their duration and amount. Never a number.
struct PrivateStatement
{
    std::vector<store::PrivateStatementLine> lines;
    store::CallTotals totals;
    QString period; // "01.10.2026 bis 31.10.2026"
    std::shared_ptr<const ReportDocument> document;
};

struct PrivateStatementJob
{
    QString definitionPath; // "Privatgespräche.rpt"
    QString databasePath;
    QDate from;
    QDate to;
    QDate printDate;
    QHash<QString, QString> fields{}; // "Währung"
};

// The definition file in the program folder.
QString privateStatementDefinition(const QString& programFolder);
QString privateStatementTitle();

// Reads the calls of the period, read-only, and lays out the statement.
Result<PrivateStatement> buildPrivateStatement(const PrivateStatementJob& job);

} // namespace orvan::reports
