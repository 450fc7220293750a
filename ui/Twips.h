#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace orvan::ui {

// Positions and sizes are given in twips (1440 per inch): 15 twips a pixel at 96 DPI.
double twipsPerPixel();
int toPixels(int twips);
int toTwips(int pixels);
QRect twipsRect(int left, int top, int width, int height);
QSize twipsSize(int width, int height);

// Places a widget given in twips inside its parent.
void placeTwips(QWidget* widget, int left, int top, int width, int height);

// Sets the client size in twips and fixes it (not resizable).
void setFixedClientSizeTwips(QWidget* window, int width, int height);

// left = (screen width - window width) / 2, top = (screen height - window height) / 2,
// with the window's outer size.
void centreOnScreen(QWidget* window);

// The screen's size in twips.
QSize screenSizeTwips(const QWidget* window = nullptr);

} // namespace orvan::ui
