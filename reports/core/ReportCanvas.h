#pragma once

#include "reports/core/ReportLayout.h"

#include <QRect>
#include <QString>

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

// Draws page (0-based) of the report; the one place that says what a page shows.
void drawReportPage(ReportCanvas& canvas, const ReportLayout& layout, int page);

} // namespace orvan::reports
