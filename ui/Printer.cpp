/*
 * Carries the user's print choices from one run to the next as texts in the settings store.
 * rememberPrinterSettings and restorePrinterSettings share the keys above them and must agree on
 * the spelling of each value. Restoring treats each value by itself, and an empty one leaves the
 * printer's setting as it is.
 */
#include "ui/Printer.h"

#include "common/Settings.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

namespace orvan::ui {

namespace {
const QString kName = QStringLiteral("Printer Name");
const QString kPageSize = QStringLiteral("Printer Page Size");
const QString kOrientation = QStringLiteral("Printer Orientation");
const QString kColour = QStringLiteral("Printer Color Mode");
const QString kDuplex = QStringLiteral("Printer Duplex");
} // namespace

std::unique_ptr<QPrinter> makeProgramPrinter()
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(QStringLiteral("Orvan 308 VUV"));
    restorePrinterSettings(*printer);
    return printer;
}

void rememberPrinterSettings(const QPrinter& printer)
{
    using common::Settings;
    // Output to a file has no printer to remember; the empty name makes the next restore keep the
    // default printer.
    Settings::write(kName, printer.outputFormat() == QPrinter::NativeFormat ? printer.printerName()
                                                                            : QString());
    Settings::write(kPageSize, printer.pageLayout().pageSize().key());
    Settings::write(kOrientation, printer.pageLayout().orientation() == QPageLayout::Landscape
                                      ? QStringLiteral("landscape")
                                      : QStringLiteral("portrait"));
    Settings::write(kColour, printer.colorMode() == QPrinter::Color ? QStringLiteral("color")
                                                                    : QStringLiteral("grayscale"));
    Settings::write(kDuplex, QString::number(int(printer.duplex())));
}

void restorePrinterSettings(QPrinter& printer)
{
    using common::Settings;
    const QString name = Settings::read(kName);
    // The printer is chosen first because that can reset paper, colour and duplex to its own
    // defaults, which the steps below then replace.
    if (!name.isEmpty() && QPrinterInfo::availablePrinterNames().contains(name))
        printer.setPrinterName(name);

    const QString key = Settings::read(kPageSize);
    // Finds the standard size whose key matches by trying each id. An empty key skips the loop,
    // and an unknown one runs through it without changing the paper.
    for (int id = 0; id <= int(QPageSize::LastPageSize) && !key.isEmpty(); ++id) {
        const QPageSize size{QPageSize::PageSizeId(id)};
        if (size.key() == key) {
            printer.setPageSize(size);
            break;
        }
    }
    const QString orientation = Settings::read(kOrientation);
    if (orientation == QStringLiteral("landscape"))
        printer.setPageOrientation(QPageLayout::Landscape);
    else if (orientation == QStringLiteral("portrait"))
        printer.setPageOrientation(QPageLayout::Portrait);
    const QString colour = Settings::read(kColour);
    // Any stored text other than "color" counts as grayscale.
    if (!colour.isEmpty())
        printer.setColorMode(colour == QStringLiteral("color") ? QPrinter::Color
                                                               : QPrinter::GrayScale);
    bool ok = false;
    const int duplex = Settings::read(kDuplex).toInt(&ok);
    // The range check keeps the cast within the enum, whose values run from 0 to 3: "2" is
    // applied, while "7" and "abc" are passed over.
    if (ok && duplex >= int(QPrinter::DuplexNone) && duplex <= int(QPrinter::DuplexShortSide))
        printer.setDuplex(QPrinter::DuplexMode(duplex));
}

} // namespace orvan::ui
