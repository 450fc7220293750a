/*
 * Turns a report's kind, period and extensions into the texts a report run works with: title,
 * definition path and selection formula. The formula passes its two dates through engineDate
 * first.
 */
#include "reports/core/Selection.h"

#include "common/Paths.h"
#include "common/Settings.h"

namespace orvan::reports {

QString previewTitle(ReportKind kind)
{
    return kind == ReportKind::Overview ? QStringLiteral("Übersicht - alle Nebenstellen")
                                        : QStringLiteral("Nebenstellen - Verbindungsdaten");
}

QString definitionPath(ReportKind kind, const QString& programFolder)
{
    return common::joinPath(programFolder, kind == ReportKind::Overview
                                               ? QStringLiteral("Übersicht.rpt")
                                               : QStringLiteral("Verbindungen.rpt"));
}

QString engineDate(const QString& date)
{
    // Cuts at fixed positions, so day and month need two digits each: "01.10.1997" gives
    // "1997,10,01".
    return date.mid(6, 4) + u',' + date.mid(3, 2) + u',' + date.mid(0, 2);
}

QString selectionFormula(ReportKind kind, const QString& start, const QString& end,
                         const QList<int>& extensions)
{
    QString formula = QStringLiteral("({Gesprächsdaten.Datum} >= Date (") + engineDate(start) +
                      QStringLiteral(") and {Gesprächsdaten.Datum} <= Date (") + engineDate(end) +
                      QStringLiteral("))");
    if (kind == ReportKind::Overview)
        return formula;
    QString terms;
    for (int nst : extensions)
        terms += QStringLiteral(" or {Gesprächsdaten.Nst} = ") + QString::number(nst);
    // Each term starts with " or ", so mid(4) drops the first one. The brackets keep the
    // alternatives inside the period's condition.
    return formula + QStringLiteral(" and (") + terms.mid(4) + u')';
}

} // namespace orvan::reports
