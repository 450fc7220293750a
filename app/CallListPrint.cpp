#include "app/CallListPrint.h"

#include "common/Paths.h"
#include "store/CallListModel.h"
#include "store/CallTable.h"
#include "ui/Icons.h"
#include "ui/Printer.h"
#include "ui/Prompter.h"
#include "ui/Twips.h"

#include <QAction>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QToolBar>

#include <algorithm>

namespace orvan::app {

store::CallTotals callListTotals(const store::CallListModel& calls)
{
    store::CallTotals totals;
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
        QStringLiteral("%1 %2, %3 Einheiten, Betrag %4")
            .arg(t.count)
            .arg(t.count == 1 ? QStringLiteral("Verbindung") : QStringLiteral("Verbindungen"))
            .arg(t.unitsText(), t.amountText()),
    };
}

bool printCallList(QPrinter& printer, const store::CallListModel& calls,
                   const QString& databasePath)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;

    const QRectF page(QPointF(0, 0),
                      printer.pageLayout().paintRectPixels(printer.resolution()).size());
    QFont body(QStringLiteral("Sans Serif"));
    body.setPointSizeF(9);
    QFont bold = body;
    bold.setBold(true);
    QFont title = bold;
    title.setPointSizeF(12);
    const QFontMetricsF metrics(body, &printer);
    const double line = metrics.lineSpacing() * 1.25;
    const double pad = line * 0.4; // room between neighbouring columns

    // Each column gets room for its heading; the rest of the width is shared in the
    // proportions of the list on screen.
    const QFontMetricsF boldMetrics(bold, &printer);
    double total = 0;
    double headings = 0;
    double widths[store::CallColumnCount];
    for (int c = 0; c < store::CallColumnCount; ++c) {
        const store::ListColumn& column = store::kListColumns[size_t(c)];
        widths[c] = boldMetrics.horizontalAdvance(QString::fromUtf16(column.heading)) + pad;
        headings += widths[c];
        total += column.widthTwips;
    }
    const double spare = std::max(0.0, page.width() - headings);
    for (int c = 0; c < store::CallColumnCount; ++c)
        widths[c] += spare * store::kListColumns[size_t(c)].widthTwips / total;

    const QStringList heading = callListHeading(calls, databasePath);
    const double headingHeight =
        QFontMetricsF(title, &printer).lineSpacing() * 1.4 + line * (heading.size() - 1) + line;
    const double footerHeight = line * 1.5;
    const int rowsFirst =
        std::max(1, int((page.height() - headingHeight - line - footerHeight) / line));
    const int rowsOther = std::max(1, int((page.height() - line - footerHeight) / line));
    const int rows = calls.rowCount();
    const int pages = rows <= rowsFirst ? 1 : 1 + (rows - rowsFirst + rowsOther - 1) / rowsOther;

    int row = 0;
    for (int p = 1; p <= pages; ++p) {
        if (p > 1)
            printer.newPage();
        double y = 0;
        if (p == 1) {
            painter.setFont(title);
            const double titleLine = QFontMetricsF(title, &printer).lineSpacing() * 1.4;
            painter.drawText(QRectF(0, y, page.width(), titleLine),
                             Qt::AlignLeft | Qt::AlignVCenter, heading[0]);
            y += titleLine;
            painter.setFont(body);
            for (qsizetype i = 1; i < heading.size(); ++i, y += line)
                painter.drawText(QRectF(0, y, page.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                                 heading[i]);
            y += line;
        }
        painter.setFont(bold);
        double x = 0;
        for (int c = 0; c < store::CallColumnCount; ++c) {
            painter.drawText(QRectF(x, y, widths[c] - pad, line), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromUtf16(store::kListColumns[size_t(c)].heading));
            x += widths[c];
        }
        y += line;
        painter.drawLine(QPointF(0, y), QPointF(page.width(), y));

        painter.setFont(body);
        const int last = std::min(rows, row + (p == 1 ? rowsFirst : rowsOther));
        for (; row < last; ++row, y += line) {
            x = 0;
            for (int c = 0; c < store::CallColumnCount; ++c) {
                const QString cell =
                    metrics.elidedText(calls.text(row, c), Qt::ElideRight, widths[c] - pad);
                painter.drawText(QRectF(x, y, widths[c] - pad, line),
                                 Qt::AlignLeft | Qt::AlignVCenter, cell);
                x += widths[c];
            }
        }
        painter.drawText(QRectF(0, page.height() - line, page.width(), line),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Seite %1 von %2").arg(p).arg(pages));
    }
    return painter.end();
}

void showCallListPreview(QWidget* parent, ui::Prompter& prompter, QPrinter& printer,
                         const store::CallListModel& calls, const QString& databasePath)
{
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QStringLiteral("Alle Verbindungen drucken"));
    preview.setWindowIcon(ui::programIcon());
    preview.resize(ui::twipsSize(12000, 9000));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&](QPrinter* target) { (void)printCallList(*target, calls, databasePath); });

    if (auto* bar = preview.findChild<QToolBar*>()) {
        // At the front, where a narrow window does not fold it away.
        QAction* first = bar->actions().value(0);
        auto* pdf = new QAction(QStringLiteral("Als PDF speichern..."), bar);
        bar->insertAction(first, pdf);
        bar->insertSeparator(first);
        pdf->setObjectName(QStringLiteral("pdfExport"));
        pdf->setToolTip(QStringLiteral("Als PDF-Datei speichern"));
        QObject::connect(pdf, &QAction::triggered, &preview, [&] {
            ui::FileDialogSettings settings;
            settings.DialogTitle = QStringLiteral("Als PDF speichern...");
            settings.InitDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            settings.Filter = QStringLiteral("PDF-Datei (*.pdf)|*.pdf");
            settings.DefaultExt = QStringLiteral("pdf");
            const QString file = prompter.ShowSave(&preview, settings);
            if (file.isEmpty())
                return;
            QPrinter out(QPrinter::HighResolution);
            out.setOutputFormat(QPrinter::PdfFormat);
            out.setOutputFileName(file);
            out.setPageLayout(printer.pageLayout());
            out.setDocName(QStringLiteral("Alle Verbindungen"));
            if (!printCallList(out, calls, databasePath))
                prompter.message(
                    &preview,
                    QStringLiteral("Die PDF-Datei \"%1\" konnte nicht geschrieben werden.\r\r"
                                   "Bitte wählen Sie einen anderen Ort.")
                        .arg(file),
                    QStringLiteral("Fehler"), ui::Icon::Critical);
        });
    }
    preview.exec();
}

} // namespace orvan::app
