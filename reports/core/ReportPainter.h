#pragma once

#include "common/Result.h"
#include "reports/core/ReportLayout.h"

#include <QString>

#include <functional>

class QPainter;
class QPagedPaintDevice;

// Painting a laid-out report: QtGui only, so that the command line writes PDFs without widgets.
namespace orvan::reports {

// Paints page (0-based) with the painter's coordinates in twips, page origin at 0,0.
void paintReportPage(QPainter& painter, const ReportLayout& layout, int page);
// Told after each page the pages done and the pages in all; false cancels the output.
using PageProgress = std::function<bool(int done, int total)>;
// The error text of an output cancelled through its progress.
const QString& outputCancelled();

// Paints pages from..to (0-based, inclusive) onto a printer or PDF writer, each scaled to fit
// its printable area.
Status paintReport(QPagedPaintDevice& device, const ReportLayout& layout, int from, int to,
                   const PageProgress& progress = {});

} // namespace orvan::reports
