#pragma once

#include "common/Result.h"
#include "reports/core/ReportLayout.h"
#include "reports/core/ReportPainter.h"

class QIODevice;

namespace orvan::reports {

// Whether the fonts that writePdfPages embeds are installed.
bool pdfFontsAvailable();

// Writes every page of the report as PDF onto device: DejaVu Sans embedded as subsets, one
// text run per cell or line, pages looking as the painter draws them. Told progress as
// paintReport is; a cancel returns outputCancelled().
Status writePdfPages(QIODevice& device, const ReportLayout& layout,
                     const PageProgress& progress = {});

// Writes the whole report as PDF, completely or not at all: a failed or cancelled write leaves
// no file of that name behind (and an earlier one as it was).
Status writeReportPdf(const ReportLayout& layout, const QString& path,
                      const PageProgress& progress = {});

} // namespace orvan::reports
