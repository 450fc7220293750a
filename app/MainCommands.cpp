// The main window's commands that run other subsystems' windows: download and reports.
#include "Main.h"

namespace orvan::app {

void Main::mnu_Download_Click() {}

void Main::mnu_Übersicht_Click() {}

void Main::mnu_NSt_Click() {}

} // namespace orvan::app
