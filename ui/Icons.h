#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace orvan::ui {

// The main window's own icon (16 x 16 and 32 x 32).
QIcon programIcon();
// The icon that the review dialog and the two period dialogs share.
QIcon dialogIcon();
// Picture 1 to 9 of the toolbar's image list, shown at 16 x 16; a null icon for any other index.
QIcon toolbarImage(int index);
// The about box's logo, 48 x 48.
QPixmap logoPicture();

// A picture from the resources with every pixel of the mask colour (light grey 192, 192, 192)
// made transparent; a null image when there is no such picture.
QImage maskedPicture(const QString& name);

} // namespace orvan::ui
