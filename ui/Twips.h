#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <optional>

class QAbstractItemView;
class QFont;
class QHeaderView;
class QWidget;

namespace orvan::ui {

// Positions and sizes are given in twips (1440 per inch): 15 twips a pixel at 96 DPI for the
// system font the forms were drawn for. Every conversion goes through one layout scale, the
// default font's metrics against that font's, so that windows, controls and columns grow in
// proportion with today's larger fonts.

// The metrics of a font in pixels at a given logical DPI.
struct FontSample
{
    double characterWidth; // the wider of a digit and the mean letter
    double lineHeight;
    double dpi;
};

// The font the forms were drawn for: 6 pixels a character, 13 a line, at 96 DPI.
inline constexpr FontSample kDesignFont{6.0, 13.0, 96.0};

// How much larger than the design font a font of these metrics is, as one factor for both
// directions (the larger ratio, so that text fits both ways); 1 at the design metrics.
double layoutScaleFor(const FontSample& font);
FontSample sampleOf(const QFont& font, double dpi);

// The scale of the application's font on the primary screen; follows font changes.
double layoutScale();
// Fixes the scale (for checks against the design geometry); nullopt follows the font again.
void overrideLayoutScale(std::optional<double> scale);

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

// The column headings of a call list (a tree or a table view); null for any other view.
QHeaderView* columnHeader(const QAbstractItemView* view);
// The width of a call list column in pixels: its design width on the layout scale, but never
// less than the widest value the exchange can send in it, nor its heading.
int callColumnWidth(const QAbstractItemView* view, int column);
// Sets every column of a call list to that width.
void fitCallColumns(QAbstractItemView* view);
// The width a column needs for its heading and the widest of texts, at most maxPixels.
int textColumnWidth(const QAbstractItemView* view, int column, const QStringList& texts,
                    int maxPixels);

} // namespace orvan::ui
