/*
 * Converts a layout given in twips, 1440 to the inch, into screen pixels and back, scaled to the
 * application's font. The scale comes from measuring that font against a design font, unless an
 * override is set; twipsPerPixel joins it with the screen's DPI, and the placing and column
 * functions build on that. The override and the last measurement are static state without a lock,
 * so calls belong on the GUI thread, once the application object exists.
 */
#include "ui/Twips.h"

#include "store/CallTable.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace orvan::ui {

namespace {

// While this holds a value, it replaces the measured scale in every conversion.
std::optional<double> g_override;

double screenDpi()
{
    // The horizontal DPI serves both directions. The fallback to 96 also covers a DPI of zero, so
    // the result is always positive and can be divided by.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}

} // namespace

double layoutScaleFor(const FontSample& font)
{
    const double dpi = font.dpi > 0 ? font.dpi : kDesignFont.dpi;
    // The design metrics at this DPI: a font that grows with the DPI alone keeps scale 1.
    const double designWidth = kDesignFont.characterWidth * dpi / kDesignFont.dpi;
    const double designHeight = kDesignFont.lineHeight * dpi / kDesignFont.dpi;
    if (font.characterWidth <= 0 || font.lineHeight <= 0)
        return 1.0;
    const double scale =
        std::max(font.characterWidth / designWidth, font.lineHeight / designHeight);
    // Rounded so that metrics a hair off the design font keep the design geometry exact.
    return std::round(scale * 100.0) / 100.0;
}

// The width is the larger of the widest digit and the average letter, so neither numbers nor
// ordinary text is underestimated. The DPI is only passed on.
FontSample sampleOf(const QFont& font, double dpi)
{
    const QFontMetricsF metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    double digit = 0;
    for (QChar c = u'0'; c <= u'9'; c = QChar(c.unicode() + 1))
        digit = std::max(digit, metrics.horizontalAdvance(c));
    const double letter = metrics.horizontalAdvance(letters) / double(letters.size());
    return FontSample{std::max(digit, letter), metrics.height(), dpi};
}

double layoutScale()
{
    if (g_override)
        return *g_override;
    // Measuring a font costs little, but conversions run by the hundred: keep the last answer.
    static QFont measured;
    static double measuredDpi = 0;
    static double scale = 1.0;
    const QFont font = QGuiApplication::font();
    const double dpi = screenDpi();
    // A measuredDpi of 0 means that nothing has been measured yet, as screenDpi never returns 0.
    if (measuredDpi == 0 || dpi != measuredDpi || !(font == measured) ||
        font.resolveMask() != measured.resolveMask()) {
        measured = font;
        measuredDpi = dpi;
        scale = layoutScaleFor(sampleOf(font, dpi));
    }
    return scale;
}

// Passing no value returns to the measured scale. Only later conversions change; windows already
// placed keep their geometry.
void overrideLayoutScale(std::optional<double> scale)
{
    g_override = scale;
}

double twipsPerPixel()
{
    // At 96 DPI a pixel is 15 twips with scale 1 and 12 with scale 1.25, so a larger scale gives
    // more pixels.
    return 1440.0 / screenDpi() / layoutScale();
}

int toPixels(int twips)
{
    return int(std::lround(twips / twipsPerPixel()));
}

int toTwips(int pixels)
{
    // Rounding makes the round trip inexact: at 15 twips a pixel, 100 twips become 7 pixels, and
    // those give 105 twips.
    return int(std::lround(pixels * twipsPerPixel()));
}

QRect twipsRect(int left, int top, int width, int height)
{
    // Edges rounded one by one, so that controls that touch in twips touch on the screen.
    const int x = toPixels(left);
    const int y = toPixels(top);
    // At 15 twips a pixel, left 100 and width 100 give edges at 7 and 13, so the width is 6 and a
    // neighbour at 200 starts at 13. Converting the width alone would give 7 and overlap it.
    return QRect(x, y, toPixels(left + width) - x, toPixels(top + height) - y);
}

QSize twipsSize(int width, int height)
{
    return QSize(toPixels(width), toPixels(height));
}

void placeTwips(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(twipsRect(left, top, width, height));
}

void setFixedClientSizeTwips(QWidget* window, int width, int height)
{
    window->setFixedSize(twipsSize(width, height));
}

void centreOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // Before a window is shown its frame may not be known yet, so the larger of frame and window
    // size is used.
    const QSize outer = window->frameGeometry().size().expandedTo(window->size());
    window->move(area.left() + (area.width() - outer.width()) / 2,
                 area.top() + (area.height() - outer.height()) / 2);
}

QSize screenSizeTwips(const QWidget* window)
{
    const QScreen* screen =
        window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // Without a screen the result is an invalid size, not 0 by 0.
    if (!screen)
        return {};
    const QSize pixels = screen->size();
    return QSize(toTwips(pixels.width()), toTwips(pixels.height()));
}

namespace {

// A cell's width for a text of that width: an item view pads its text by the focus frame's
// margin and one pixel on each side.
int cellWidth(const QAbstractItemView* view, int textWidth)
{
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // With a style margin of 2, margin is 3 and a text of 50 pixels needs 57.
    return textWidth + 2 * margin + 1;
}

} // namespace

QHeaderView* columnHeader(const QAbstractItemView* view)
{
    if (const auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->header();
    if (const auto* table = qobject_cast<const QTableView*>(view))
        return table->horizontalHeader();
    // Other kinds of view have no header here; the width functions then count the heading as 0,
    // and fitCallColumns does nothing.
    return nullptr;
}

int callColumnWidth(const QAbstractItemView* view, int column)
{
    // The widest text each column can hold: 9 stands for the font's widest digit.
    static constexpr const char16_t* kWidest[store::CallColumnCount] = {
        u"99.99.99", u"99:99", u"99:99:99", u"9", u"99999999999999999999", u"99999", u"9999,99",
    };
    // This check must stay ahead of both table lookups below.
    if (column < 0 || column >= store::CallColumnCount)
        return 0;
    const QFontMetrics metrics(view->font());
    QChar widestDigit = u'0';
    for (QChar c = u'0'; c <= u'9'; c = QChar(c.unicode() + 1))
        if (metrics.horizontalAdvance(c) > metrics.horizontalAdvance(widestDigit))
            widestDigit = c;
    const QString widest = QString::fromUtf16(kWidest[column]).replace(u'9', widestDigit);
    const int cell = cellWidth(view, metrics.horizontalAdvance(widest));
    const QHeaderView* header = columnHeader(view);
    const int heading = header ? header->sectionSizeHint(column) : 0;
    const int design = toPixels(store::kListColumns[size_t(column)].widthTwips);
    // The design width is a lower limit: 60 for the design, 72 for the cell and 65 for the heading
    // give 72.
    return std::max({design, cell, heading});
}

void fitCallColumns(QAbstractItemView* view)
{
    QHeaderView* header = columnHeader(view);
    if (!header)
        return;
    for (int c = 0; c < store::CallColumnCount; ++c)
        header->resizeSection(c, callColumnWidth(view, c));
}

int textColumnWidth(const QAbstractItemView* view, int column, const QStringList& texts,
                    int maxPixels)
{
    const QFontMetrics metrics(view->font());
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    const QHeaderView* header = columnHeader(view);
    const int heading = header ? header->sectionSizeHint(column) : 0;
    // The limit is applied last and wins even over the heading: a cell of 340, a heading of 90 and
    // a limit of 300 give 300. Without texts, the heading or the bare padding decides.
    return std::min(std::max(cellWidth(view, widest), heading), maxPixels);
}

} // namespace orvan::ui
