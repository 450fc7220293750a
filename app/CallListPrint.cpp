/*
 * Turns the call list, as the model holds it at the moment of the call, into a finished report
 * document and either paints it on a printer or opens it in a preview window. Both ways go through
 * callListReport, which takes the last line of callListHeading as its totals text; that line is
 * built from the sums of callListTotals. A document that cannot be built ends printing with false
 * and the preview with a message and null.
 */
#include "app/CallListPrint.h"

#include "common/Paths.h"
#include "common/Settings.h"
#include "reports/core/CallListReport.h"
#include "reports/widgets/PreviewWindow.h"
#include "store/CallListModel.h"
#include "store/Totals.h"
#include "ui/Icons.h"
#include "ui/Prompter.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QPrinter>

namespace orvan::app {

store::CallTotals callListTotals(const store::CallListModel& calls)
{
    store::CallTotals totals;
    // An empty cell adds 0, but its row is still passed on as a call: units of 5, empty and 7 make
    // three calls with 12 units.
    for (int row = 0; row < calls.rowCount(); ++row)
        totals.addCall(0, calls.units(row).value_or(0), calls.amount(row).value_or(0));
    return totals;
}

QStringList callListHeading(const store::CallListModel& calls, const QString& databasePath)
{
    const store::CallTotals t = callListTotals(calls);
    return {
        QStringLiteral("Orvan 308 VUV – Alle Verbindungen"),
        QStringLiteral("Datenbank: ") + databasePath,
        store::totalsText(t, store::TotalsWording().withoutDuration()),
    };
}

std::shared_ptr<const reports::ReportDocument>
callListReport(const store::CallListModel& calls, const QString& databasePath, QString* error)
{
    reports::LayoutSettings settings;
    settings.printDate = QDate::currentDate();
    settings.fields.insert(QStringLiteral("Datenbankpfad"), databasePath);
    // Relies on the totals being the last entry of callListHeading; a line added after them there
    // would be printed here in their place.
    settings.fields.insert(QStringLiteral("Summen"), callListHeading(calls, databasePath).last());
    // Printed, the numbers are shortened as set, whatever the list on screen shows.
    settings.extensionNames = calls.extensionNames();
    settings.phoneBook = calls.phoneBook();
    settings.shortenDigits = common::shortenDigitsSetting();
    auto document = reports::buildCallListReport(
        QDir(common::resourceFolder()).filePath(QStringLiteral("Verbindungsliste.rpt")), calls,
        std::move(settings), databasePath);
    if (!document) {
        // Callers that need no reason pass null, as printCallList does.
        if (error)
            *error = document.error();
        return nullptr;
    }
    return *document;
}

bool printCallList(QPrinter& printer, const store::CallListModel& calls,
                   const QString& databasePath)
{
    const auto document = callListReport(calls, databasePath, nullptr);
    // Page numbers start at 0 and include the last: three pages are 0 to 2.
    return document && document->paint(printer, 0, document->pageCount() - 1).ok();
}

reports::PreviewWindow* showCallListPreview(QWidget* parent, ui::Prompter& prompter,
                                            QPrinter& printer, const store::CallListModel& calls,
                                            const QString& databasePath)
{
    ui::shortenSetting(prompter, parent); // an unreadable value is told before it is printed
    QString error;
    // The list is read here, on the thread that owns it (a reload may change it at any time);
    // painting, printing and the PDF run beside the event loop in the preview.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto document = callListReport(calls, databasePath, &error);
    // Restored before the result is looked at, so that the error message does not appear under the
    // wait cursor; each override needs exactly one restore.
    QApplication::restoreOverrideCursor();
    if (!document) {
        prompter.message(parent, error, QStringLiteral("Fehler"), ui::Icon::Critical);
        return nullptr;
    }
    // The preview gets the finished document and not the model, so later changes to the list do
    // not reach it.
    auto* preview = new reports::PreviewWindow(std::move(document), prompter, printer, parent);
    preview->setWindowTitle(QStringLiteral("Alle Verbindungen drucken"));
    preview->setWindowIcon(ui::programIcon());
    preview->resize(ui::twipsSize(12000, 9000));
    preview->show();
    preview->raise();
    preview->activateWindow();
    return preview;
}

} // namespace orvan::app
