#pragma once

#include <QIcon>

namespace orvan::ui {

// The main window's own icon.
QIcon programIcon();
// The icon that the review dialog and the two period dialogs share.
QIcon dialogIcon();

} // namespace orvan::ui
