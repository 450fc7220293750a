#pragma once

#include "reports/core/ReportLayout.h"

#include <QRect>
#include <QString>

#include <vector>

namespace orvan::reports {

// The faces and sizes a report page uses; every output draws them with DejaVu Sans.
enum class ReportFont { Title, Plain, Bold, Group, Footer, Italic };

struct FontSpec
{
    int sizeTwips;
    bool bold;
    bool italic;
};
FontSpec fontSpec(ReportFont font);

// What a page is drawn onto, in twips with the page origin at 0,0: the screen and the printer
// through QPainter, PDF files through a writer of their own.
class ReportCanvas
{
public:
    virtual ~ReportCanvas() = default;
    virtual void setFont(ReportFont font) = 0;
    // The width of text in the current font.
    virtual int advance(const QString& text) = 0;
    // One line, vertically centred in rect, cut short with "…" where it does not fit.
    virtual void text(const QRect& rect, const QString& text, Qt::Alignment horizontal) = 0;
    // A black rectangle, for the rules.
    virtual void fill(const QRect& rect) = 0;
};

// The widths in twips of the report's columns on paper: each as wide as its longest text needs
// (its heading, cells and totals) or as the definition gives, whichever is more, and the
// columns before the first total together as wide as the longest total label. When that is
// more than the page holds, the number columns give up their spare room first, then the
// others; only a column of names is cut short, and only when nothing else is left.
std::vector<int> fitColumnWidths(ReportCanvas& canvas, const ReportLayout& layout);

// Draws page (0-based) of the report; the one place that says what a page shows.
void drawReportPage(ReportCanvas& canvas, const ReportLayout& layout, int page);

} // namespace orvan::reports
