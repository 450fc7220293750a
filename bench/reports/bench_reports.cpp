// Figures for the reports over a large call database: the time until the first page of each
// report is painted in its preview window, and the time to write the whole extension list as
// PDF. Usage: orvan-bench-reports [--no-pdf] [N ...]   (default 1000000; run with
// QT_QPA_PLATFORM=offscreen)
#include "reports/core/ReportDocument.h"
#include "reports/widgets/PreviewWindow.h"
#include "reports/widgets/Report.h"
#include "reports/widgets/ReportLaunch.h"
#include "store/CallTable.h"
#include "ui/Prompter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>

#include "bench/SyntheticCalls.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <random>

using namespace orvan;

namespace {

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// From the run of the report control to the first page painted in its preview window.
double firstPage(reports::Report& report, reports::ReportKind kind, const QString& folder,
                 const QString& db, const QList<int>& extensions, int& pages)
{
    report.setReportFileName(reports::definitionPath(kind, folder));
    (void)report.setDataFiles(0, db);
    report.setSelectionFormula(reports::selectionFormula(kind, QStringLiteral("01.01.1995"),
                                                         QStringLiteral("31.12.2024"), extensions));
    report.setWindowTitle(reports::previewTitle(kind));
    report.setWindowWidth(800);
    report.setWindowHeight(600);
    QElapsedTimer timer;
    timer.start();
    if (Status s = report.run(); !s) {
        std::fprintf(stderr, "%s\n", qPrintable(s.error()));
        std::exit(1);
    }
    reports::PreviewWindow* preview = report.previews().back();
    (void)preview->grab(); // paints the page as the screen would
    pages = preview->document().pageCount();
    return ms(timer);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    std::vector<long> sizes;
    bool writePdf = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-pdf") == 0)
            writePdf = false;
        else
            sizes.push_back(std::atol(argv[i]));
    }
    if (sizes.empty())
        sizes = {1000000};
    const QString folder = QCoreApplication::applicationDirPath();
    if (!QFileInfo::exists(reports::definitionPath(reports::ReportKind::Overview, folder))) {
        std::fprintf(stderr, "the report definitions are not in %s\n", qPrintable(folder));
        return 1;
    }
    QTemporaryDir dir;
    ui::QtPrompter prompter;
    QPrinter printer(QPrinter::HighResolution);
    reports::Report report(prompter, printer);
    std::printf("%10s %16s %8s %16s %8s %12s\n", "calls", "overview 1st ms", "pages", "list 1st ms",
                "pages", "list PDF ms");
    for (long n : sizes) {
        const QString db = dir.filePath(QStringLiteral("bench%1.mdb").arg(n));
        if (Status s = store::createCallDatabase(db); !s) {
            std::fprintf(stderr, "%s\n", qPrintable(s.error()));
            return 1;
        }
        bench::fillSyntheticCalls(db, n);
        int overviewPages = 0, listPages = 0;
        const double overview =
            firstPage(report, reports::ReportKind::Overview, folder, db, {}, overviewPages);
        const double list = firstPage(report, reports::ReportKind::ExtensionList, folder, db,
                                      {1, 2, 3, 4, 5, 6, 7, 8}, listPages);
        QElapsedTimer timer;
        timer.start();
        const QString pdf = dir.filePath(QStringLiteral("list%1.pdf").arg(n));
        if (Status s = writePdf ? report.previews().back()->document().writePdf(pdf) : Status();
            !s) {
            std::fprintf(stderr, "%s\n", qPrintable(s.error()));
            return 1;
        }
        const double pdfMs = writePdf ? ms(timer) : 0.0;
        std::printf("%10ld %16.1f %8d %16.1f %8d %12.1f  (%.1f MB)\n", n, overview, overviewPages,
                    list, listPages, pdfMs, double(QFileInfo(pdf).size()) / 1e6);
        std::fflush(stdout);
    }
    return 0;
}
