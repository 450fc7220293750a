/*
 * Builds the report of private calls per extension for a period. The definition is loaded, the
 * call table read and its private rows marked; from these rows come both the statement's lines
 * with their grand total and the summary that the report document prints. The first failing step
 * ends the work with its error, except for the extension names, which the report can do without.
 */
#include "reports/core/PrivateStatement.h"

#include "store/CallStore.h"
#include "store/DataControl.h"
#include "store/Names.h"

#include <QDir>
#include <QFileInfo>

namespace orvan::reports {

QString privateStatementDefinition(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("Privatgespräche.rpt"));
}

QString privateStatementTitle()
{
    return QStringLiteral("Privatgespräche je Nebenstelle");
}

Result<PrivateStatement> buildPrivateStatement(const PrivateStatementJob& job)
{
    auto def = ReportDefinition::load(job.definitionPath);
    if (!def)
        return Error{def.error()};
    store::DataControl data;
    data.DatabaseName = job.databasePath;
    data.RecordSource = store::kCallTable;
    data.ReadOnly = true;
    if (Status s = data.Refresh(); !s)
        return Error{QStringLiteral("Die Datendatei „%1“ kann nicht gelesen werden: %2")
                         .arg(job.databasePath, s.error())};
    store::CallStore calls;
    auto read = store::readCalls(data, calls);
    if (!read)
        return Error{read.error()};
    // Reading can also succeed and still hand back a message; that counts as a failure here.
    if (!read->empty())
        return Error{read->message()};
    if (Status s = store::markPrivateRows(data, calls); !s)
        return Error{s.error()};
    auto names = store::readExtensionNames(data);
    data.close();

    PrivateStatement out;
    out.period = store::convert::formatLongDate(job.from) + QStringLiteral(" bis ") +
                 store::convert::formatLongDate(job.to);
    LayoutSettings settings{out.period, QFileInfo(job.databasePath).fileName(), job.printDate,
                            std::nullopt, job.fields};
    // Missing names do not stop the report; the reason travels along in the settings.
    if (names)
        settings.extensionNames = *names;
    else
        settings.namesProblem = names.error();
    // Has to come before settings is moved into the layout below.
    out.lines = store::privateStatement(calls, job.from, job.to, settings.extensionNames);

    // A totals-only report: the totals per extension, no rows.
    ReportRows rows;
    for (const ReportRows::Row& row : calls.rows()) {
        // The date is checked for null before julianDay is used; both ends of the period are
        // included.
        if (!store::CallStore::isPrivate(row) || store::CallStore::isNull(row, store::Datum))
            continue;
        const QDate day = QDate::fromJulianDay(row.julianDay);
        if (day < job.from || day > job.to)
            continue;
        // Rows without an extension gather under {true, 0}, apart from a real extension 0 under
        // {false, 0}.
        const bool noExtension = store::CallStore::isNull(row, store::Nst);
        ReportRows::addTo(rows.summary[{noExtension, noExtension ? 0 : row.nst}], row);
    }
    for (const store::PrivateStatementLine& line : out.lines)
        out.totals.add(line.totals);
    out.document = std::make_shared<const ReportDocument>(
        ReportLayout(std::move(def).value(), std::move(rows), std::move(settings)),
        job.databasePath);
    return out;
}

} // namespace orvan::reports
