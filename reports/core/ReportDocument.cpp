/*
 * Builds a report document from a job and passes the finished layout on to the painter or the PDF
 * writer. build loads the definition first, as the rows are read by it, then adds names and
 * settings and moves everything into the layout; a failed definition or read ends it early.
 */
#include "reports/core/ReportDocument.h"

#include "common/Settings.h"
#include "reports/core/PdfWriter.h"
#include "store/Names.h"

#include <QFileInfo>

namespace orvan::reports {

Result<std::shared_ptr<const ReportDocument>> ReportDocument::build(const ReportJob& job)
{
    auto def = ReportDefinition::load(job.definitionPath);
    if (!def)
        return Error{def.error()};
    auto data = readReport(*def, job);
    if (!data)
        return Error{data.error()};
    LayoutSettings settings{std::move(data->period), QFileInfo(job.databasePath).fileName(),
                            job.printDate, job.pagePerGroup, job.fields};
    // The names travel in the database; a report without them still runs, and says why.
    if (auto names = store::readNames(job.databasePath)) {
        settings.extensionNames = std::move(names->extensions);
        settings.phoneBook = std::move(names->phoneBook);
    } else {
        settings.namesProblem = names.error();
    }
    // Digits given with the job win over the application's setting.
    settings.shortenDigits = job.shortenDigits.value_or(common::shortenDigitsSetting());
    // Definition, rows and settings are moved from here, so nothing after this may use them.
    return std::make_shared<const ReportDocument>(
        ReportLayout(std::move(def).value(), std::move(data->rows), std::move(settings)),
        job.databasePath);
}

void ReportDocument::paintPage(QPainter& painter, int page) const
{
    paintReportPage(painter, m_layout, page);
}

Status ReportDocument::paint(QPagedPaintDevice& device, int from, int to,
                             const PageProgress& progress) const
{
    return paintReport(device, m_layout, from, to, progress);
}

Status ReportDocument::writePdf(const QString& path, const PageProgress& progress) const
{
    return writeReportPdf(m_layout, path, progress);
}

} // namespace orvan::reports
