#pragma once

class QPrinter;

namespace orvan::ui {

// The printer the program prints with (reports, the call list): the one chosen under
// "Drucker einrichten". Its first use restores the choice remembered in the settings store.
QPrinter& programPrinter();

// Remembers the printer's choice (printer, paper size, orientation, colour, duplex) in the
// settings store, so that the next start prints with it again.
void rememberPrinterSettings(const QPrinter& printer);
// Applies the remembered choice to a printer; a remembered printer that no longer exists is
// passed over and the rest still applies.
void restorePrinterSettings(QPrinter& printer);

} // namespace orvan::ui
