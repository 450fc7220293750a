#pragma once

#include "common/Settings.h"

#include <QDate>
#include <QList>
#include <QString>

#include <utility>

// The two reports: their files, preview titles and selection formulas.
namespace orvan::reports {

enum class ReportKind { Overview, ExtensionList };

// "Übersicht - alle Nebenstellen" or "Nebenstellen - Verbindungsdaten".
QString previewTitle(ReportKind kind);
// The definition file in the program folder: "Übersicht.rpt" or "Verbindungen.rpt".
QString definitionPath(ReportKind kind, const QString& programFolder);
// "dd.mm.yyyy" to the engine's "yyyy,mm,dd", leading zeros kept.
QString engineDate(const QString& date);
// The selection formula of the period, and for the extension list of the extensions.
QString selectionFormula(ReportKind kind, const QString& start, const QString& end,
                         const QList<int>& extensions = {});

// The periods the period dialogs offer at a click, for the day today.
enum class PeriodShortcut { ThisMonth, LastMonth, ThisYear, LastYear };
std::pair<QDate, QDate> shortcutPeriod(PeriodShortcut shortcut, const QDate& today);
// What a file name says of a period: "2026-11" for a whole month, "2026" for a whole year,
// else "2026-11-03 bis 2026-12-02"; empty for no valid period.
QString periodFileTag(const QDate& from, const QDate& to);
// The same for a report's period text "dd.mm.yyyy bis dd.mm.yyyy"; empty for any other.
QString periodFileTag(const QString& periodText);
// A file name of title and period: "Übersicht 2026-11.pdf", or "Übersicht.pdf" without one.
QString periodFileName(const QString& title, const QString& tag, const QString& suffix);

// Settings of the reports: whether the extension list starts each extension on a new page
// ("1" or "0", the dialog's last choice), and the currency of the amount headings.
inline const QString kPagePerExtensionKey = QStringLiteral("Neue Seite je Nebenstelle");
using common::currencySetting;
using common::kCurrencyKey;

} // namespace orvan::reports
