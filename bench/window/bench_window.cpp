// The windowed program at start-up: the real main window and its list on the offscreen
// platform, each in a process of its own; the time until its first screen of calls is painted,
// the time until the list holds every call (a large table is read behind the first screen), the
// CPU time of the whole start, and the memory per listed call (peak resident memory with n
// calls minus with an empty database); once in the stored order and once with a remembered sort
// (by amount, the widest sort key), which the window applies to the complete list.
#include "app/Help.h"
#include "app/Main.h"
#include "common/Settings.h"
#include "store/CallTable.h"
#include "ui/Prompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/Clock.h"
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

// The child: opens the main window on the database and prints its peak memory, the times until
// the first screen and until the complete list, the CPU time, and the calls listed.
int child(int argc, char* argv[], const QString& database, const QString& sortColumn)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvan 308 VUV"));
    common::Settings::write(common::kLastFileKey, database);
    common::Settings::write(QStringLiteral("Sort Column"), sortColumn);
    common::Settings::write(QStringLiteral("Sort Descending"), QStringLiteral("1"));
    ui::QtPrompter prompter;
    app::HelpWindowEngine help;
    QPrinter printer(QPrinter::HighResolution);
    bench::Clock clock;
    app::Main window(prompter, help, printer);
    if (!window.Form_Load(false))
        return 1;
    window.show();
    QApplication::processEvents();
    const double first = clock.spent().wallMs;
    if (window.callList().loading()) {
        QEventLoop loop;
        QObject::connect(&window.callList(), &store::CallListModel::loadFinished, &loop,
                         &QEventLoop::quit);
        loop.exec();
        QApplication::processEvents(); // paints the complete list
    }
    const bench::Spent all = clock.spent();
    std::printf("%ld %.1f %.1f %.1f %d\n", peakResidentKiB(), first, all.wallMs, all.cpuMs,
                window.callList().rowCount());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    QCoreApplication application(argc, argv);
    const std::vector<long> sizes = bench::sizesFrom(argc, argv);
    QTemporaryDir dir;
    struct Figures
    {
        long kib = 0;
        double first = 0, complete = 0, cpu = 0;
    };
    const auto run = [&](long n, bool sorted, Figures& f) {
        const QString db = dir.filePath(QStringLiteral("window%1.mdb").arg(n));
        if (!QFile::exists(db)) {
            if (!store::createCallDatabase(db))
                return false;
            bench::fillSyntheticCalls(db, n);
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        p.setProcessEnvironment(env);
        p.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--child"), db, sorted ? QString::number(store::Betrag) : QString()});
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            return false;
        const QList<QByteArray> fields = p.readAllStandardOutput().trimmed().split(' ');
        f.kib = fields.value(0).toLong();
        f.first = fields.value(1).toDouble();
        f.complete = fields.value(2).toDouble();
        f.cpu = fields.value(3).toDouble();
        return fields.value(4).toLong() == n;
    };
    Figures empty;
    if (!run(0, false, empty)) {
        std::fprintf(stderr, "the main window did not open on an empty database\n");
        return 1;
    }
    std::printf("%10s %8s %14s %12s %12s %12s %10s\n", "calls", "order", "peak RSS KiB",
                "1st screen ms", "complete ms", "CPU ms", "B/call");
    std::printf("%10d %8s %14ld %12.1f %12.1f %12.1f %10s\n", 0, "stored", empty.kib, empty.first,
                empty.complete, empty.cpu, "-");
    for (long n : sizes) {
        for (bool sorted : {false, true}) {
            Figures f;
            if (!run(n, sorted, f)) {
                std::fprintf(stderr, "the main window did not list %ld calls\n", n);
                return 1;
            }
            std::printf("%10ld %8s %14ld %12.1f %12.1f %12.1f %10.1f\n", n,
                        sorted ? "sorted" : "stored", f.kib, f.first, f.complete, f.cpu,
                        double(f.kib - empty.kib) * 1024 / n);
            std::fflush(stdout);
        }
    }
    return 0;
}
