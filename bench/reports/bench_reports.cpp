// Figures for the reports over a large call database: the time until the first page of each
// report is painted in its preview window, and the time, size and added peak memory of the
// whole extension list as PDF, beside a minimal writer of the same pages as the floor.
// Usage: orvan-bench-reports [--no-pdf] [N ...]   (default 10000 100000 1000000; run with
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

#include "bench/Clock.h"
#include "bench/Sizes.h"
#include "bench/SyntheticCalls.h"
#include "bench/reports/MinimalPdf.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Resident memory now and at its peak, in kB.
std::pair<long, long> residentKb()
{
    long now = 0, peak = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            std::sscanf(line, "VmRSS: %ld", &now);
            std::sscanf(line, "VmHWM: %ld", &peak);
        }
        std::fclose(f);
    }
    return {now, peak};
}

struct Written
{
    double ms = 0;
    double cpuMs = 0;
    double fileMb = 0;
    double addedMb = 0; // peak resident memory beyond what the process held before
};

// Runs write in a child process, whose peak memory counts from its start: the figure is the
// writer's own.
template <typename Write> Written inChild(const QString& path, Write write)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f); // the peak starts again from here
            std::fclose(f);
        }
        const long before = residentKb().first;
        bench::Clock clock;
        const bool ok = write();
        const bench::Spent spent = clock.spent();
        double figures[3] = {ok ? spent.wallMs : -1.0, double(residentKb().second - before),
                             spent.cpuMs};
        if (::write(pipeFds[1], figures, sizeof figures) != sizeof figures)
            _exit(1);
        _exit(ok ? 0 : 1);
    }
    close(pipeFds[1]);
    double figures[3] = {-1, 0, 0};
    if (read(pipeFds[0], figures, sizeof figures) != sizeof figures)
        figures[0] = -1;
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || figures[0] < 0) {
        std::fprintf(stderr, "writing %s failed\n", qPrintable(path));
        std::exit(1);
    }
    return {figures[0], figures[2], double(QFileInfo(path).size()) / 1e6, figures[1] / 1024.0};
}

bool writeMinimal(const reports::ReportDocument& doc, const bench::MinimalPdf::Widths& widths,
                  const QString& path)
{
    std::FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    bench::MinimalPdf pdf(widths, out);
    for (int page = 0; page < doc.pageCount(); ++page) {
        pdf.beginPage();
        reports::drawReportPage(pdf, doc.layout(), page);
        pdf.endPage();
    }
    pdf.finish();
    // Synced as the program's own output file is.
    const bool ok = std::fflush(out) == 0 && fsync(fileno(out)) == 0;
    return std::fclose(out) == 0 && ok;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    bool writePdf = true;
    const std::vector<long> sizes = bench::sizesFrom(argc, argv, 1, [&](int i) {
        if (std::strcmp(argv[i], "--no-pdf") != 0)
            return 0;
        writePdf = false;
        return 1;
    });
    const bench::MinimalPdf::Widths widths = bench::MinimalPdf::measureWidths();
    const QString folder = QCoreApplication::applicationDirPath();
    if (!QFileInfo::exists(reports::definitionPath(reports::ReportKind::Overview, folder))) {
        std::fprintf(stderr, "the report definitions are not in %s\n", qPrintable(folder));
        return 1;
    }
    QTemporaryDir dir;
    ui::QtPrompter prompter;
    QPrinter printer(QPrinter::HighResolution);
    reports::Report report(prompter, printer);
    std::printf("%10s %16s %8s %16s %8s\n", "calls", "overview 1st ms", "pages", "list 1st ms",
                "pages");
    for (long n : sizes) {
        const QString db = dir.filePath(QStringLiteral("bench%1.mdb").arg(n));
        if (!bench::makeSyntheticDatabase(db, n))
            return 1;
        int overviewPages = 0, listPages = 0;
        const double overview =
            firstPage(report, reports::ReportKind::Overview, folder, db, {}, overviewPages);
        const double list = firstPage(report, reports::ReportKind::ExtensionList, folder, db,
                                      {1, 2, 3, 4, 5, 6, 7, 8}, listPages);
        std::printf("%10ld %16.1f %8d %16.1f %8d\n", n, overview, overviewPages, list, listPages);
        if (writePdf) {
            const reports::ReportDocument& doc = report.previews().back()->document();
            const QString pdf = dir.filePath(QStringLiteral("list%1.pdf").arg(n));
            const QString floor = dir.filePath(QStringLiteral("floor%1.pdf").arg(n));
            const Written ours = inChild(pdf, [&] { return doc.writePdf(pdf).ok(); });
            const Written least = inChild(floor, [&] { return writeMinimal(doc, widths, floor); });
            std::printf("%10s list PDF %9.1f ms (CPU %9.1f) %7.2f MB file %7.1f MB added | "
                        "minimal writer %9.1f ms (CPU %9.1f) %7.2f MB file %7.1f MB added | ratio "
                        "time %.2f CPU %.2f size %.2f\n",
                        "", ours.ms, ours.cpuMs, ours.fileMb, ours.addedMb, least.ms, least.cpuMs,
                        least.fileMb, least.addedMb, ours.ms / least.ms, ours.cpuMs / least.cpuMs,
                        ours.fileMb / least.fileMb);
        }
        std::fflush(stdout);
    }
    return 0;
}
