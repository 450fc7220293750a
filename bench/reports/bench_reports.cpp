// Figures for the reports over a large call database: the time until the first page of each
// report is painted in its preview window, and the time to write the whole extension list as
// PDF. Usage: orvan-bench-reports [--no-pdf] [N ...]   (default 1000000; run with
// QT_QPA_PLATFORM=offscreen)
#include "CallTable.h"
#include "PreviewWindow.h"
#include "Prompter.h"
#include "Report.h"
#include "ReportDocument.h"
#include "ReportLaunch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <random>

using namespace orvan;

namespace {

void fill(const QString& path, long n)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO \"Gesprächsdaten\" VALUES (?,?,?,?,?,?,?)", -1, &insert,
                       nullptr);
    std::mt19937 random(42);
    char buffer[32];
    for (long i = 0; i < n; ++i) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", 1995 + int(random() % 30),
                      1 + int(random() % 12), 1 + int(random() % 28));
        sqlite3_bind_text(insert, 1, buffer, -1, SQLITE_TRANSIENT);
        std::snprintf(buffer, sizeof buffer, "%02d:%02d", int(random() % 24), int(random() % 60));
        sqlite3_bind_text(insert, 2, buffer, -1, SQLITE_TRANSIENT);
        std::snprintf(buffer, sizeof buffer, "00:%02d:%02d", int(random() % 60),
                      int(random() % 60));
        sqlite3_bind_text(insert, 3, buffer, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 4, 1 + int(random() % 8));
        std::snprintf(buffer, sizeof buffer, "0%09u", unsigned(random() % 1000000000u));
        sqlite3_bind_text(insert, 5, buffer, -1, SQLITE_TRANSIENT);
        const int units = int(random() % 500);
        sqlite3_bind_int(insert, 6, units);
        sqlite3_bind_int64(insert, 7, units * 1200LL);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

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
    reports::Report report(prompter);
    std::printf("%10s %16s %8s %16s %8s %12s\n", "calls", "overview 1st ms", "pages", "list 1st ms",
                "pages", "list PDF ms");
    for (long n : sizes) {
        const QString db = dir.filePath(QStringLiteral("bench%1.mdb").arg(n));
        if (Status s = store::createCallDatabase(db); !s) {
            std::fprintf(stderr, "%s\n", qPrintable(s.error()));
            return 1;
        }
        fill(db, n);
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
