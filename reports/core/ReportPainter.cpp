#include "reports/core/ReportPainter.h"

#include "common/OutputFile.h"

#include <QFont>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace orvan::reports {

namespace {

QFont reportFont(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace

void paintReportPage(QPainter& p, const ReportLayout& layout, int page)
{
    if (page < 0 || page >= layout.pageCount())
        return;
    const ReportDefinition& def = layout.definition();
    const int left = PageGeometry::margin;
    const int width = PageGeometry::width - 2 * PageGeometry::margin;
    const auto line = [&](int y, int x0, int x1, int thickness) {
        p.fillRect(QRect(x0, y, x1 - x0, thickness), Qt::black);
    };
    const auto text = [&](const QRect& r, const QString& s, int flags) {
        const QString shown = p.fontMetrics().elidedText(s, Qt::ElideRight, r.width());
        p.drawText(r, flags | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    };
    const QFont title = reportFont(280, true), plain = reportFont(180),
                bold = reportFont(180, true), groupFont = reportFont(200, true),
                footerFont = reportFont(160);
    QFont italic = plain;
    italic.setItalic(true);
    const QFont* current = nullptr;
    const auto use = [&](const QFont& font) {
        if (current != &font)
            p.setFont(font);
        current = &font;
    };
    p.save();
    p.fillRect(QRect(0, 0, PageGeometry::width, PageGeometry::height), Qt::white);
    p.setPen(Qt::black);

    int y = PageGeometry::margin;
    use(title);
    text(QRect(left, y, width, PageGeometry::titleHeight), layout.expand(def.title, page, nullptr),
         Qt::AlignLeft);
    y += PageGeometry::titleHeight;
    use(plain);
    for (const HeaderLine& h : def.header) {
        text(QRect(left, y, width, PageGeometry::headerLineHeight),
             layout.expand(h.left, page, nullptr), Qt::AlignLeft);
        text(QRect(left, y, width, PageGeometry::headerLineHeight),
             layout.expand(h.right, page, nullptr), Qt::AlignRight);
        y += PageGeometry::headerLineHeight;
    }
    y += 120;

    std::vector<QRect> cells;
    int x = left;
    for (const ColumnDef& c : def.columns) {
        cells.emplace_back(x + PageGeometry::cellPadding, 0,
                           c.widthTwips - 2 * PageGeometry::cellPadding, 0);
        x += c.widthTwips;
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

    use(bold);
    for (size_t i = 0; i < cells.size(); ++i)
        text(cell(i, y, PageGeometry::headingHeight - 40),
             layout.expand(def.columns[i].heading, page, nullptr), align(i));
    line(y + PageGeometry::headingHeight - 40, left, tableRight, 15);
    y = layout.bodyTop();

    for (const Line& l : layout.pageLines(page)) {
        const int h = ReportLayout::lineHeight(l.kind);
        switch (l.kind) {
        case LineKind::GroupHeader:
        case LineKind::ContinuedHeader:
            use(groupFont);
            text(QRect(left, y + 80, width, h - 80),
                 layout.expand(l.kind == LineKind::GroupHeader ? *def.groupHeader
                                                               : *def.continuedHeader,
                               page, &layout.groups()[l.index]),
                 Qt::AlignLeft);
            break;
        case LineKind::Detail: {
            use(plain);
            const ReportRows::Row& row = layout.row(l.index);
            for (size_t i = 0; i < cells.size(); ++i)
                if (def.columns[i].field)
                    text(cell(i, y, h), layout.cellText(row, *def.columns[i].field), align(i));
            break;
        }
        case LineKind::GroupFooter:
        case LineKind::GrandTotal: {
            const bool grand = l.kind == LineKind::GrandTotal;
            const Group* group = grand ? nullptr : &layout.groups()[l.index];
            const Totals& totals = grand ? layout.grandTotals() : group->totals;
            const bool emphasised = grand || def.details;
            size_t span = 0;
            while (span < cells.size() && def.columns[span].total == ColumnDef::Total::None)
                ++span;
            const int top = grand ? y + 120 : y;
            if (grand)
                line(y + 40, left, tableRight, 15), line(y + 85, left, tableRight, 15);
            else if (def.details && span < cells.size())
                line(y + 10, cells[span].left() - PageGeometry::cellPadding, tableRight, 8);
            use(emphasised ? bold : plain);
            const QString label =
                layout.expand(grand ? *def.grandTotal : *def.groupFooter, page, group);
            // The label may reach into the first total's column when that total is right-aligned.
            int labelRight = tableRight - PageGeometry::cellPadding;
            if (span < cells.size()) {
                labelRight = cells[span].left() - 2 * PageGeometry::cellPadding;
                if (def.columns[span].alignRight)
                    labelRight =
                        std::max(labelRight, cells[span].right() -
                                                 p.fontMetrics().horizontalAdvance(
                                                     layout.totalText(totals, def.columns[span])) -
                                                 3 * PageGeometry::cellPadding);
            }
            text(QRect(left + PageGeometry::cellPadding, top,
                       labelRight - left - PageGeometry::cellPadding, h - (top - y)),
                 label, Qt::AlignLeft);
            for (size_t i = span; i < cells.size(); ++i)
                text(cell(i, top, h - (top - y)), layout.totalText(totals, def.columns[i]),
                     align(i));
            break;
        }
        case LineKind::Empty: {
            use(italic);
            text(QRect(left + PageGeometry::cellPadding, y, width, h),
                 layout.expand(def.emptyText, page, nullptr), Qt::AlignLeft);
            break;
        }
        case LineKind::Note:
            use(italic);
            text(QRect(left + PageGeometry::cellPadding, y, width - PageGeometry::cellPadding, h),
                 QStringLiteral("* ") + layout.notes()[l.index], Qt::AlignLeft);
            break;
        case LineKind::Gap:
            break;
        }
        y += h;
    }

    const int footerTop = layout.bodyBottom() + 60;
    line(footerTop, left, left + width, 8);
    use(footerFont);
    int fy = footerTop + 60;
    for (const HeaderLine& f : def.footer) {
        text(QRect(left, fy, width, PageGeometry::footerLineHeight),
             layout.expand(f.left, page, nullptr), Qt::AlignLeft);
        text(QRect(left, fy, width, PageGeometry::footerLineHeight),
             layout.expand(f.right, page, nullptr), Qt::AlignRight);
        fy += PageGeometry::footerLineHeight;
    }
    p.restore();
}

const QString& outputCancelled()
{
    static const QString text = QStringLiteral("Die Ausgabe wurde abgebrochen.");
    return text;
}

Status paintReport(QPagedPaintDevice& device, const ReportLayout& layout, int from, int to,
                   const PageProgress& progress)
{
    from = std::max(from, 0);
    to = std::min(to, layout.pageCount() - 1);
    QPainter p;
    if (!p.begin(&device))
        return Error{QStringLiteral(
            "Der Bericht kann nicht ausgegeben werden: das Ausgabegerät lässt sich nicht öffnen.")};
    const QRect area = device.pageLayout().paintRectPixels(device.logicalDpiX());
    const double scale = std::min(area.width() / double(PageGeometry::width),
                                  area.height() / double(PageGeometry::height));
    for (int page = from; page <= to; ++page) {
        if (page > from && !device.newPage()) {
            p.end();
            return Error{QStringLiteral("Der Bericht kann nicht ausgegeben werden: eine neue Seite "
                                        "lässt sich nicht beginnen.")};
        }
        p.save();
        p.scale(scale, scale);
        paintReportPage(p, layout, page);
        p.restore();
        if (progress && !progress(page - from + 1, to - from + 1)) {
            p.end();
            return Error{outputCancelled()};
        }
    }
    if (!p.end())
        return Error{QStringLiteral("Der Bericht konnte nicht vollständig ausgegeben werden.")};
    return {};
}

Status writeReportPdf(const ReportLayout& layout, const QString& path, const PageProgress& progress)
{
    // Written beside the target and renamed into place once complete, so that a full disk or a
    // cancel leaves no cut-short file and an earlier file of that name as it was.
    app::OutputFile file(path);
    if (Status s = file.open(); !s)
        return s;
    {
        QPdfWriter writer(&file.device());
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(600);
        writer.setTitle(layout.definition().title);
        writer.setCreator(QStringLiteral("Orvan 308 VUV"));
        if (Status s = paintReport(writer, layout, 0, layout.pageCount() - 1, progress); !s)
            return s.error() == outputCancelled()
                       ? s
                       : Error{
                             QStringLiteral("Die PDF-Datei „%1“ kann nicht geschrieben werden: %2")
                                 .arg(path, s.error())};
    }
    return file.commit();
}

} // namespace orvan::reports
