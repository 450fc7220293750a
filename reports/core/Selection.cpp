/*
 * Turns a choice of report, period and extensions into the texts a report run needs: window title,
 * definition path and selection formula. Dates go in as "dd.mm.yyyy" and are cut by position, so
 * the formula is only as good as that form. In the other direction a period becomes a short tag
 * for a file name, empty when there is no valid period, and the name is then built without it.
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
    // Picks by position without checking: "01.10.1997" becomes "1997,10,01".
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
    // Each term starts with the four characters " or "; mid(4) drops the first of them.
    return formula + QStringLiteral(" and (") + terms.mid(4) + u')';
}

std::pair<QDate, QDate> shortcutPeriod(PeriodShortcut shortcut, const QDate& today)
{
    // On 15 March 2026 the last month is 1 to 28 February: the day before the first of this month
    // ends it, whatever its length.
    const QDate month(today.year(), today.month(), 1);
    const QDate year(today.year(), 1, 1);
    switch (shortcut) {
    case PeriodShortcut::ThisMonth:
        return {month, month.addMonths(1).addDays(-1)};
    case PeriodShortcut::LastMonth:
        return {month.addMonths(-1), month.addDays(-1)};
    case PeriodShortcut::ThisYear:
        return {year, year.addYears(1).addDays(-1)};
    case PeriodShortcut::LastYear:
        break;
    }
    return {year.addYears(-1), year.addDays(-1)};
}

QString periodFileTag(const QDate& from, const QDate& to)
{
    if (!from.isValid() || !to.isValid() || to < from)
        return {};
    const QString iso = QStringLiteral("yyyy-MM-dd");
    // 2026-02-01 to 2026-02-28 gives "2026-02".
    if (from.day() == 1 && to == from.addMonths(1).addDays(-1))
        return from.toString(QStringLiteral("yyyy-MM"));
    if (from.dayOfYear() == 1 && to == from.addYears(1).addDays(-1))
        return QString::number(from.year());
    return from == to ? from.toString(iso)
                      : from.toString(iso) + QStringLiteral(" bis ") + to.toString(iso);
}

QString periodFileTag(const QString& periodText)
{
    const QStringList parts = periodText.split(QStringLiteral(" bis "));
    // "ab …", "bis …" and "alle Verbindungen" do not split in two and give an empty tag.
    if (parts.size() != 2)
        return {};
    const QString form = QStringLiteral("dd.MM.yyyy");
    return periodFileTag(QDate::fromString(parts[0].trimmed(), form),
                         QDate::fromString(parts[1].trimmed(), form));
}

QString periodFileName(const QString& title, const QString& tag, const QString& suffix)
{
    if (tag.isEmpty())
        return title + suffix;
    return title + u' ' + tag + suffix;
}

} // namespace orvan::reports
