#pragma once

#include "common/Result.h"
#include "reports/core/ReportLayout.h"
#include "reports/core/ReportPainter.h"
#include "reports/core/ReportReader.h"

#include <QSizeF>
#include <QString>

#include <memory>

class QPainter;
class QPagedPaintDevice;

namespace orvan::reports {

// A report: its rows read, laid out in pages, painted on demand, so that the first page of a
// large report shows at once.
class ReportDocument
{
public:
    ReportDocument(ReportLayout layout, QString databasePath)
        : m_layout(std::move(layout)), m_databasePath(std::move(databasePath))
    {
    }

    // Reads the definition and data file 0 and lays out the pages.
    static Result<std::shared_ptr<const ReportDocument>> build(const ReportJob& job);

    // The page in twips (A4 portrait); paintPage draws into this area.
    static QSizeF pageSizeTwips() { return ReportLayout::pageSizeTwips(); }

    const ReportLayout& layout() const { return m_layout; }
    const ReportDefinition& definition() const { return m_layout.definition(); }
    QString title() const { return definition().title; }
    QString periodText() const { return m_layout.period(); }
    int pageCount() const { return m_layout.pageCount(); }
    // Data file 0, the database the report was read from.
    const QString& databasePath() const { return m_databasePath; }
    using Group = reports::Group;
    const std::vector<Group>& groups() const { return m_layout.groups(); }
    const Totals& grandTotals() const { return m_layout.grandTotals(); }
    // Rows left out, odd values and totals too large, as printed below the grand total.
    const std::vector<QString>& notes() const { return m_layout.notes(); }

    // Paints page (0-based) with the painter's coordinates in twips, page origin at 0,0.
    void paintPage(QPainter& painter, int page) const;
    // Paints pages from..to (0-based, inclusive) onto a printer or PDF writer, each scaled to
    // fit its printable area.
    Status paint(QPagedPaintDevice& device, int from, int to,
                 const PageProgress& progress = {}) const;
    // Completely or not at all; see writeReportPdf.
    Status writePdf(const QString& path, const PageProgress& progress = {}) const;

private:
    ReportLayout m_layout;
    QString m_databasePath;
};

} // namespace orvan::reports
