/*
 * Draws a laid-out report page by page. drawReportPage walks the layout's lines from top to bottom
 * and issues fonts, texts and filled rectangles to a ReportCanvas, which also measures text for
 * fitColumnWidths. PainterCanvas carries these calls out on a QPainter whose unit is one twip.
 * paintReportPage wraps one page in saved painter state, and paintReport runs the pages over a
 * printer or PDF device, setting the scale and asking the progress callback after each page.
 */
#include "reports/core/ReportPainter.h"

#include "reports/core/ReportCanvas.h"

#include <QFont>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <optional>

namespace orvan::reports {

namespace {

QFont reportFont(ReportFont which)
{
    const FontSpec style = fontSpec(which);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    // A pixel size counts in the painter's own units, which are twips here, so text scales
    // together with the page. A point size would be converted once more with the device's
    // resolution.
    font.setPixelSize(style.sizeTwips);
    font.setBold(style.bold);
    font.setItalic(style.italic);
    return font;
}

class PainterCanvas : public ReportCanvas
{
public:
    explicit PainterCanvas(QPainter& painter) : m_painter(painter) {}

    void setFont(ReportFont which) override
    {
        // Skipping a repeated font is right only while nothing else changes the painter's font.
        // paintReportPage therefore makes a new canvas for each page, whose -1 lets the first call
        // through.
        if (m_current == int(which))
            return;
        m_current = int(which);
        std::optional<QFont>& font = m_fonts[m_current];
        if (!font)
            font = reportFont(which);
        m_painter.setFont(*font);
    }
    int advance(const QString& text) override
    {
        // Measures in the font set last, so setFont must come before it.
        return m_painter.fontMetrics().horizontalAdvance(text);
    }
    void text(const QRect& r, const QString& s, Qt::Alignment horizontal) override
    {
        // A text wider than its rectangle ends in an ellipsis instead of running into the next
        // column.
        const QString shown = m_painter.fontMetrics().elidedText(s, Qt::ElideRight, r.width());
        m_painter.drawText(r, horizontal | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    void fill(const QRect& r) override { m_painter.fillRect(r, Qt::black); }

private:
    QPainter& m_painter;
    // Indexed by the value of ReportFont and filled on first use; a seventh font needs a larger
    // array.
    std::optional<QFont> m_fonts[6];
    int m_current = -1;
};

} // namespace

FontSpec fontSpec(ReportFont font)
{
    // Sizes are in twips, 20 to the point: 280 is 14 pt, 180 is 9 pt. The flags are bold, then
    // italic.
    switch (font) {
    case ReportFont::Title:
        return {280, true, false};
    case ReportFont::Plain:
        return {180, false, false};
    case ReportFont::Bold:
        return {180, true, false};
    case ReportFont::Group:
        return {200, true, false};
    case ReportFont::Footer:
        return {160, false, false};
    case ReportFont::Italic:
        return {180, false, true};
    }
    return {180, false, false};
}

void paintReportPage(QPainter& p, const ReportLayout& layout, int page)
{
    // A page out of range leaves the painter untouched, without even the white background.
    if (page < 0 || page >= layout.pageCount())
        return;
    PainterCanvas canvas(p);
    // The canvas changes the font and this function the pen; save and restore give the caller back
    // its own.
    p.save();
    p.fillRect(QRect(0, 0, PageGeometry::width, PageGeometry::height), Qt::white);
    p.setPen(Qt::black);
    drawReportPage(canvas, layout, page);
    p.restore();
}

namespace {

// Takes up to excess twips from the columns chosen, each in proportion to what it can give
// (width less floor); returns what is still to be taken.
int shrink(std::vector<int>& widths, const std::vector<int>& floors,
           const std::vector<bool>& chosen, int excess)
{
    // Example: widths 3000 and 2000 with floors 1000 and 1500 have 2000 + 500 = 2500 to spare. For
    // an excess of 1000 they give 800 and 200, and 0 is returned.
    long long spare = 0;
    for (size_t i = 0; i < widths.size(); ++i)
        if (chosen[i])
            spare += std::max(0, widths[i] - floors[i]);
    // A negative excess means that the table is narrower than the page; it is passed through and
    // nothing is widened. The test on spare also keeps the division below from dividing by zero.
    if (excess <= 0 || spare <= 0)
        return excess;
    // Taking no more than spare keeps every column at or above its floor.
    const long long take = std::min<long long>(excess, spare);
    long long taken = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (!chosen[i])
            continue;
        // A column already below its floor has no room and is left as it is. With three columns of
        // room 1 and take 2, rounding up gives 1 and 1, and the limit take - taken leaves 0 for
        // the third.
        const long long room = std::max(0, widths[i] - floors[i]);
        // Rounded up, so that the sum reaches take; the last columns may give less.
        const long long share = std::min({room, (take * room + spare - 1) / spare, take - taken});
        widths[i] -= int(share);
        taken += share;
    }
    return excess - int(taken);
}

} // namespace

// Each column starts at the larger of what its texts need and what the definition asks for. If the
// sum exceeds the space between the margins, width is taken back in three steps. The canvas is
// left in whichever font was measured last, so callers must set theirs again.
std::vector<int> fitColumnWidths(ReportCanvas& canvas, const ReportLayout& layout)
{
    const std::vector<ColumnDef>& columns = layout.definition().columns;
    const std::vector<ColumnTexts>& texts = layout.columnTexts();
    const size_t n = columns.size();
    const int pad = 2 * PageGeometry::cellPadding;
    const auto widest = [&](const QStringList& list) {
        int w = 0;
        for (const QString& t : list)
            w = std::max(w, canvas.advance(t));
        return w;
    };
    // A left-aligned total may run on over the columns after it that have no total.
    const auto runsTo = [&](size_t i) {
        size_t last = i;
        if (!columns[i].alignRight)
            while (last + 1 < n && columns[last + 1].total == ColumnDef::Total::None)
                ++last;
        return last;
    };
    std::vector<int> need(n), totalNeed(n);
    for (size_t i = 0; i < n && i < texts.size(); ++i) {
        // Headings and totals are bold (a total of a report without single lines is plain,
        // and bold is never narrower), the single lines plain.
        canvas.setFont(ReportFont::Bold);
        const int heading = canvas.advance(texts[i].heading);
        // The extra twip makes the cell's rectangle slightly wider than the measured text once
        // both paddings are taken off.
        totalNeed[i] = widest(texts[i].totals) + pad + 1;
        canvas.setFont(ReportFont::Plain);
        need[i] = std::max(heading, widest(texts[i].cells)) + pad + 1;
    }
    // A total needs to fit only into all the columns it runs over, and the shortfall goes to its
    // own column. With needs of 900 and 700 and a left-aligned total of 2000, the room is 1600 and
    // the first column grows to 1300. A right-aligned total has just its own column.
    for (size_t i = 0; i < n; ++i) {
        int room = 0;
        for (size_t j = i; j <= runsTo(i); ++j)
            room += need[j];
        need[i] += std::max(0, totalNeed[i] - room);
    }
    size_t span = 0;
    while (span < n && columns[span].total == ColumnDef::Total::None)
        ++span;
    // The label of a total line stands in the columns before the first total, so together they
    // must hold the longest label; the last of them takes the shortfall. With no total at all, or
    // one in the first column, there is no such block to widen.
    if (span > 0 && span < n) {
        canvas.setFont(ReportFont::Bold);
        const int label = widest(layout.totalLabels()) + pad + 1;
        int before = 0;
        for (size_t i = 0; i < span; ++i)
            before += need[i];
        need[span - 1] += std::max(0, label - before);
    }
    std::vector<int> widths(n);
    for (size_t i = 0; i < n; ++i)
        widths[i] = std::max(need[i], columns[i].widthTwips);
    // Starting from minus the usable width, 11906 - 2 * 1134 = 9638, the sum ends as the amount by
    // which the table is too wide. Widths adding up to 10000 give 362.
    int excess = -(PageGeometry::width - 2 * PageGeometry::margin);
    for (int w : widths)
        excess += w;
    // A column of a call field counts as a number unless it is Rufnummer; one without a field
    // counts when it has a total.
    const auto isNumber = [](const ColumnDef& c) {
        return c.field ? c.field != store::Rufnummer : c.total != ColumnDef::Total::None;
    };
    std::vector<bool> numbers(n), others(n), names(n);
    std::vector<int> nameFloors(need);
    for (size_t i = 0; i < n; ++i) {
        numbers[i] = isNumber(columns[i]);
        others[i] = !numbers[i];
        names[i] = columns[i].phoneBookName;
        // A phone book name may go below its need, down to 1000 twips plus padding, but a shorter
        // name keeps its smaller need as floor.
        if (names[i])
            nameFloors[i] = std::min(need[i], 1000 + pad);
    }
    // The order sets who gives way first: number columns lose spare width down to their need, then
    // the others, and only then are names cut below theirs. Each step gets the excess the one
    // before could not remove.
    excess = shrink(widths, need, numbers, excess);
    excess = shrink(widths, need, others, excess);
    shrink(widths, nameFloors, names, excess);
    return widths;
}

// y is the running top edge in twips. The body and the footer take their positions from the layout
// instead of from the y reached before them.
void drawReportPage(ReportCanvas& canvas, const ReportLayout& layout, int page)
{
    if (page < 0 || page >= layout.pageCount())
        return;
    const ReportDefinition& def = layout.definition();
    const int left = PageGeometry::margin;
    const int width = PageGeometry::width - 2 * PageGeometry::margin;
    const auto line = [&](int y, int x0, int x1, int thickness) {
        canvas.fill(QRect(x0, y, x1 - x0, thickness));
    };
    const auto text = [&](const QRect& r, const QString& s, Qt::Alignment flags) {
        canvas.text(r, s, flags);
    };
    const auto use = [&](ReportFont font) { canvas.setFont(font); };

    int y = PageGeometry::margin;
    use(ReportFont::Title);
    text(QRect(left, y, width, PageGeometry::titleHeight), layout.expand(def.title, page, nullptr),
         Qt::AlignLeft);
    y += PageGeometry::titleHeight;
    use(ReportFont::Plain);
    // Both texts of a header line share one rectangle over the full width, one flush left, the
    // other flush right.
    for (const HeaderLine& h : def.header) {
        text(QRect(left, y, width, PageGeometry::headerLineHeight),
             layout.expand(h.left, page, nullptr), Qt::AlignLeft);
        text(QRect(left, y, width, PageGeometry::headerLineHeight),
             layout.expand(h.right, page, nullptr), Qt::AlignRight);
        y += PageGeometry::headerLineHeight;
    }
    y += 120;

    // Holds only the horizontal extent of each column inside its padding; cell() adds top and
    // height for the line being drawn. The widths come from the texts of the whole report, so the
    // columns stand alike on every page.
    std::vector<QRect> cells;
    int x = left;
    for (int w : fitColumnWidths(canvas, layout)) {
        cells.emplace_back(x + PageGeometry::cellPadding, 0, w - 2 * PageGeometry::cellPadding, 0);
        x += w;
    }
    const int tableRight = x;
    const auto cell = [&](size_t i, int top, int height) {
        QRect r = cells[i];
        r.setTop(top);
        r.setHeight(height);
        return r;
    };
    const auto align = [&](size_t i) {
        return def.columns[i].alignRight ? Qt::AlignRight : Qt::AlignLeft;
    };

    // Must follow fitColumnWidths, which changes the canvas's font while measuring.
    use(ReportFont::Bold);
    for (size_t i = 0; i < cells.size(); ++i)
        text(cell(i, y, PageGeometry::headingHeight - 40),
             layout.expand(def.columns[i].heading, page, nullptr), align(i));
    line(y + PageGeometry::headingHeight - 40, left, tableRight, 15);
    y = layout.bodyTop();

    // Each kind moves y on by its lineHeight, including Gap, which draws nothing.
    for (const Line& l : layout.pageLines(page)) {
        const int h = ReportLayout::lineHeight(l.kind);
        switch (l.kind) {
        case LineKind::GroupHeader:
        case LineKind::ContinuedHeader:
            use(ReportFont::Group);
            // The upper 80 twips stay blank to set the heading off from the line above. Lines of
            // these two kinds require the matching text in the definition, as it is dereferenced
            // here.
            text(QRect(left, y + 80, width, h - 80),
                 layout.expand(l.kind == LineKind::GroupHeader ? *def.groupHeader
                                                               : *def.continuedHeader,
                               page, &layout.groups()[l.index]),
                 Qt::AlignLeft);
            break;
        case LineKind::Detail: {
            use(ReportFont::Plain);
            const ReportRows::Row& row = layout.row(l.index);
            for (size_t i = 0; i < cells.size(); ++i)
                if (def.columns[i].field)
                    text(cell(i, y, h), layout.cellText(row, def.columns[i]), align(i));
            break;
        }
        case LineKind::GroupFooter:
        case LineKind::GrandTotal: {
            const bool grand = l.kind == LineKind::GrandTotal;
            const Group* group = grand ? nullptr : &layout.groups()[l.index];
            const Totals& totals = grand ? layout.grandTotals() : group->totals;
            // Without single lines the group footers are the body of the table, so they are plain
            // and only the grand total is bold.
            const bool emphasised = grand || def.details;
            // Index of the first column with a total, or the number of columns when none has one;
            // the label then gets the whole width.
            size_t span = 0;
            while (span < cells.size() && def.columns[span].total == ColumnDef::Total::None)
                ++span;
            // The grand total's text starts 120 twips lower to clear the double rule, whose second
            // stroke ends at y + 100. Its height shrinks by as much, so the line's bottom stays
            // put.
            const int top = grand ? y + 120 : y;
            if (grand)
                line(y + 40, left, tableRight, 15), line(y + 85, left, tableRight, 15);
            else if (def.details && span < cells.size())
                line(y + 10, cells[span].left() - PageGeometry::cellPadding, tableRight, 8);
            use(emphasised ? ReportFont::Bold : ReportFont::Plain);
            const QString label =
                layout.expand(grand ? *def.grandTotal : *def.groupFooter, page, group);
            // The label may reach into the first total's column when that total is right-aligned.
            int labelRight = tableRight - PageGeometry::cellPadding;
            if (span < cells.size()) {
                labelRight = cells[span].left() - 2 * PageGeometry::cellPadding;
                // Example: with the column's right edge at 9000 and a total 600 wide, the label
                // may reach 9000 - 600 - 300 = 8100. The maximum keeps a wide total from pushing
                // it left of the normal limit. The width is measured in the font just set for this
                // line.
                if (def.columns[span].alignRight)
                    labelRight =
                        std::max(labelRight,
                                 cells[span].right() -
                                     canvas.advance(layout.totalText(totals, def.columns[span])) -
                                     3 * PageGeometry::cellPadding);
            }
            text(QRect(left + PageGeometry::cellPadding, top,
                       labelRight - left - PageGeometry::cellPadding, h - (top - y)),
                 label, Qt::AlignLeft);
            for (size_t i = span; i < cells.size(); ++i) {
                // A left-aligned total runs on over the columns after it that have none.
                QRect r = cell(i, top, h - (top - y));
                if (!def.columns[i].alignRight)
                    for (size_t j = i + 1;
                         j < cells.size() && def.columns[j].total == ColumnDef::Total::None; ++j)
                        r.setRight(cells[j].right());
                text(r, layout.totalText(totals, def.columns[i]), align(i));
            }
            break;
        }
        case LineKind::Empty: {
            use(ReportFont::Italic);
            text(QRect(left + PageGeometry::cellPadding, y, width, h),
                 layout.expand(def.emptyText, page, nullptr), Qt::AlignLeft);
            break;
        }
        case LineKind::Note:
            use(ReportFont::Italic);
            text(QRect(left + PageGeometry::cellPadding, y, width - PageGeometry::cellPadding, h),
                 QStringLiteral("* ") + layout.notes()[l.index], Qt::AlignLeft);
            break;
        case LineKind::Gap:
            break;
        }
        y += h;
    }

    // Based on the body's fixed bottom, so the footer stands at the same height on a page that is
    // not full.
    const int footerTop = layout.bodyBottom() + 60;
    line(footerTop, left, left + width, 8);
    use(ReportFont::Footer);
    int fy = footerTop + 60;
    for (const HeaderLine& f : def.footer) {
        text(QRect(left, fy, width, PageGeometry::footerLineHeight),
             layout.expand(f.left, page, nullptr), Qt::AlignLeft);
        text(QRect(left, fy, width, PageGeometry::footerLineHeight),
             layout.expand(f.right, page, nullptr), Qt::AlignRight);
        fy += PageGeometry::footerLineHeight;
    }
}

// The reader returns this text for its own cancellation too, so both stages report it in the same
// words.
const QString& outputCancelled()
{
    static const QString text = QStringLiteral("Die Ausgabe wurde abgebrochen.");
    return text;
}

Status paintReport(QPagedPaintDevice& device, const ReportLayout& layout, int from, int to,
                   const PageProgress& progress)
{
    // Limits outside the report are clamped. If no page remains, the loop is skipped, but the
    // device is still opened and ended.
    from = std::max(from, 0);
    to = std::min(to, layout.pageCount() - 1);
    QPainter p;
    if (!p.begin(&device))
        return Error{QStringLiteral(
            "Der Bericht kann nicht ausgegeben werden: das Ausgabegerät lässt sich nicht öffnen.")};
    const QRect area = device.pageLayout().paintRectPixels(device.logicalDpiX());
    // The smaller ratio fits the whole page without distorting it. An area of 5953 by 9000 pixels
    // gives 0.5 and about 0.53, so 0.5 is used.
    const double scale = std::min(area.width() / double(PageGeometry::width),
                                  area.height() / double(PageGeometry::height));
    for (int page = from; page <= to; ++page) {
        // begin() already opened the first page, so a new one is started only between pages and
        // none is left blank at the end.
        if (page > from && !device.newPage()) {
            p.end();
            return Error{QStringLiteral("Der Bericht kann nicht ausgegeben werden: eine neue Seite "
                                        "lässt sich nicht beginnen.")};
        }
        // scale() multiplies into the current transformation; without save and restore the second
        // page would be scaled twice.
        p.save();
        p.scale(scale, scale);
        paintReportPage(p, layout, page);
        p.restore();
        // Counts within the range printed: pages 2 to 4 report 1, 2 and 3 of 3. Also asked after
        // the last page, where false still makes the result an error.
        if (progress && !progress(page - from + 1, to - from + 1)) {
            p.end();
            return Error{outputCancelled()};
        }
    }
    // Output can still fail while the device is being finished, so success is reported only after
    // this.
    if (!p.end())
        return Error{QStringLiteral("Der Bericht konnte nicht vollständig ausgegeben werden.")};
    return {};
}

} // namespace orvan::reports
