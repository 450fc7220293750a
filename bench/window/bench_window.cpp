// Memory per listed call in the windowed program: the real main window and its list on the
// offscreen platform, peak resident memory with n calls minus with an empty database, each in a
// process of its own; once in the stored order and once with a remembered sort (by amount, the
// widest sort key), which the window applies while loading.
#include "app/Help.h"
#include "app/Main.h"
#include "common/Settings.h"
#include "store/CallTable.h"
#include "ui/Prompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/Sizes.h"
#include "bench/SyntheticCalls.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace orvan;

namespace {

// Finds the VmHWM line, the kernel's high-water mark of resident memory. From "VmHWM:  123456 kB"
// six characters are cut, the rest is trimmed and its first word gives 123456. The result is -1
// when the file or the line is missing. The mark does not fall when memory is freed, so a second
// measurement in the same process would include the first.
long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The child: opens the main window on the database and prints its peak memory and load time.
int child(int argc, char* argv[], const QString& database, const QString& sortColumn)
{
    // Qt picks the platform plugin while QApplication is constructed, so the variable must be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvan 308 VUV"));
    // Form_Load is given no path: the database and the sort order reach the window through these
    // settings, so they are written before it is built.
    common::Settings::write(common::kLastFileKey, database);
    common::Settings::write(QStringLiteral("Sort Column"), sortColumn);
    common::Settings::write(QStringLiteral("Sort Descending"), QStringLiteral("1"));
    ui::QtPrompter prompter;
    app::HelpWindowEngine help;
    QPrinter printer(QPrinter::HighResolution);
    QElapsedTimer timer;
    timer.start();
    app::Main window(prompter, help, printer);
    if (!window.Form_Load(false))
        return 1;
    window.show();
    // Handles the events that show() queued, so that they count in the time and the peak.
    QApplication::processEvents();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // The parent splits this line at its spaces, which fixes the order: KiB, milliseconds, rows.
    std::printf("%ld %.1f %d\n", peakResidentKiB(), ms, window.callList().rowCount());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Tested before an application object exists, since child() makes its own QApplication and a
    // process may hold just one. An empty sort column still counts as an argument, so argc is 4
    // for both orders.
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    QCoreApplication application(argc, argv);
    const std::vector<long> sizes = bench::sizesFrom(argc, argv);
    QTemporaryDir dir;
    const auto run = [&](long n, bool sorted, long& kib, double& ms) {
        const QString db = dir.filePath(QStringLiteral("window%1.mdb").arg(n));
        // The database made for the stored order is used again for the sorted one, so both list
        // the same calls.
        if (!QFile::exists(db)) {
            if (!store::createCallDatabase(db))
                return false;
            bench::fillSyntheticCalls(db, n);
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child's XDG directories lie in the temporary directory, so they go away with it.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        p.setProcessEnvironment(env);
        p.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--child"), db, sorted ? QString::number(store::Betrag) : QString()});
        // The limit is ten minutes.
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            return false;
        const QList<QByteArray> fields = p.readAllStandardOutput().trimmed().split(' ');
        kib = fields.value(0).toLong();
        ms = fields.value(1).toDouble();
        // A row count other than n fails the run, so no figure comes from a partly filled list.
        return fields.value(2).toLong() == n;
    };
    long emptyKiB = 0;
    double emptyMs = 0;
    if (!run(0, false, emptyKiB, emptyMs)) {
        std::fprintf(stderr, "the main window did not open on an empty database\n");
        return 1;
    }
    std::printf("%10s %8s %14s %12s %10s\n", "calls", "order", "peak RSS KiB", "open ms", "B/call");
    std::printf("%10d %8s %14ld %12.1f %10s\n", 0, "stored", emptyKiB, emptyMs, "-");
    for (long n : sizes) {
        for (bool sorted : {false, true}) {
            long kib = 0;
            double ms = 0;
            if (!run(n, sorted, kib, ms)) {
                std::fprintf(stderr, "the main window did not list %ld calls\n", n);
                return 1;
            }
            // Only growth over the empty window counts: 150000 KiB against 100000 KiB with 100000
            // calls gives 50000 * 1024 / 100000 = 512 bytes a call.
            std::printf("%10ld %8s %14ld %12.1f %10.1f\n", n, sorted ? "sorted" : "stored", kib, ms,
                        double(kib - emptyKiB) * 1024 / n);
        }
    }
    return 0;
}
