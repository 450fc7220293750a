/*
 * Builds one high-resolution QPrinter on the first call and returns that same object afterwards.
 */
#include "Printer.h"

#include <QPrinter>

namespace orvan::ui {

QPrinter& programPrinter()
{
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

} // namespace orvan::ui
