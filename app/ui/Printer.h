#pragma once

class QPrinter;

namespace orvan::ui {

// The printer the program prints with (reports, the call list): the one chosen under
// "Drucker einrichten".
QPrinter& programPrinter();

} // namespace orvan::ui
