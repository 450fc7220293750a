#pragma once

#include "common/Settings.h"

#include <QList>
#include <QString>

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

// Settings of the reports: whether the extension list starts each extension on a new page
// ("1" or "0", the dialog's last choice), and the currency of the amount headings.
inline const QString kPagePerExtensionKey = QStringLiteral("Neue Seite je Nebenstelle");
using common::currencySetting;
using common::kCurrencyKey;

} // namespace orvan::reports
