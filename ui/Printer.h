#pragma once

#include <memory>

class QPrinter;

namespace orvan::ui {

// A printer for the program to print with (reports, the call list), with the choice made under
// "Drucker einrichten" restored from the settings store. The program makes one at start-up and
// hands it to the windows that print.
std::unique_ptr<QPrinter> makeProgramPrinter();

// Remembers the printer's choice (printer, paper size, orientation, colour, duplex) in the
// settings store, so that the next start prints with it again.
void rememberPrinterSettings(const QPrinter& printer);
// Applies the remembered choice to a printer; a remembered printer that no longer exists is
// passed over and the rest still applies.
void restorePrinterSettings(QPrinter& printer);

} // namespace orvan::ui
