// Figures for `journal import`: the command-line program taking a journal of N calls over into
// an empty database, as a whole process: its time and its peak memory per call (peak RSS minus
// that of the same command on a journal of 10 calls). Beside it the floor, also a process of its
// own: reading the journal file once and a plain C-API insert of the same rows in one
// transaction with synchronous=FULL. Medians of three runs.
// Usage: orvan-bench-journal [--cli PATH] [N...]   (default 10000, 100000, 1000000; PATH
//        defaults to orvan-vuv-cli beside this program)
//        orvan-bench-journal --floor JOURNAL DB  (the floor's own process)
#include "store/CallTable.h"

#include "bench/Sizes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

using namespace orvan;

namespace {

// n PBX lines of 64 bytes, as the exchange sends them.
QByteArray pbxLines(long n)
{
    QByteArray bytes;
    bytes.reserve(n * 64);
    char line[80];
    for (long i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line,
                      " %02ld.12.26 %02ld:%02ld 00:%02ld:%02ld  %ld %20s %5ld %4ld,%02ld\r\n",
                      1 + i % 28, i / 60 % 24, i % 60, i % 60, i * 7 % 60, 1 + i % 8,
                      ("0301" + std::to_string(10000000 + i).substr(1)).c_str(), 1 + i % 97,
                      (1 + i % 97) * 12 / 100, (1 + i % 97) * 12 % 100);
        bytes.append(line, 64);
    }
    return bytes;
}

struct Measured
{
    double ms = 0;
    long maxRssKb = 0;
    int status = -1;
};

// Runs the program with the arguments as a process of its own, with private user folders.
Measured runProcess(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    Measured m;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return m;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.ms = double(timer.nsecsElapsed()) / 1e6;
    m.maxRssKb = usage.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return m;
}

int digits(const char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 10 + (p[i] == ' ' ? 0 : p[i] - '0');
    return v;
}

// The floor: the journal read once, each line's fields cut at their places and inserted.
int floorProcess(const char* journal, const char* database)
{
    const int fd = ::open(journal, O_RDONLY);
    if (fd < 0)
        return 1;
    std::string bytes;
    bytes.resize(size_t(lseek(fd, 0, SEEK_END)));
    lseek(fd, 0, SEEK_SET);
    for (size_t got = 0; got < bytes.size();) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            return 1;
        got += size_t(n);
    }
    ::close(fd);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return 1;
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO \"Gesprächsdaten\" VALUES (?,?,?,?,?,?,?)", -1, &insert,
                       nullptr);
    for (size_t at = 0; at + 64 <= bytes.size(); at += 64) {
        const char* l = bytes.data() + at;
        const int yy = digits(l + 7, 2);
        char date[11];
        std::snprintf(date, sizeof date, "%04d-%.2s-%.2s", yy < 30 ? 2000 + yy : 1900 + yy, l + 4,
                      l + 1);
        const char* number = l + 28;
        int numberLength = 20;
        while (numberLength > 0 && *number == ' ')
            ++number, --numberLength;
        sqlite3_bind_text(insert, 1, date, 10, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, l + 10, 5, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, l + 16, 8, SQLITE_STATIC);
        sqlite3_bind_int(insert, 4, digits(l + 26, 1));
        sqlite3_bind_text(insert, 5, number, numberLength, SQLITE_STATIC);
        sqlite3_bind_int(insert, 6, digits(l + 49, 5));
        sqlite3_bind_int64(insert, 7,
                           (std::int64_t(digits(l + 55, 4)) * 100 + digits(l + 60, 2)) * 100);
        if (sqlite3_step(insert) != SQLITE_DONE)
            return 1;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--floor") == 0)
        return floorProcess(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    std::string cli = QDir(QCoreApplication::applicationDirPath())
                          .filePath(QStringLiteral("orvan-vuv-cli"))
                          .toStdString();
    const std::vector<long> sizes = bench::sizesFrom(argc, argv, cli);
    const std::string self = QCoreApplication::applicationFilePath().toStdString();

    QTemporaryDir dir;
    // The command-line program's settings and data stay in here.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, dir.path().toLocal8Bit());
    const auto file = [&](const QString& name) { return dir.filePath(name).toStdString(); };
    const QString empty = dir.filePath(QStringLiteral("empty.mdb"));
    if (Status s = store::createCallDatabase(empty); !s) {
        std::fprintf(stderr, "%s\n", qPrintable(s.error()));
        return 1;
    }

    constexpr int kRuns = 3;
    // One run of the import and one of the floor on a journal of n calls, each into a fresh
    // copy of the empty database.
    struct Figures
    {
        double importMs, floorMs, importKb, floorKb;
    };
    const auto measure = [&](long n) -> Figures {
        const QString journal = dir.filePath(QStringLiteral("j%1.done").arg(n));
        if (!QFile::exists(journal)) {
            QFile out(journal);
            if (!out.open(QIODevice::WriteOnly) || out.write(pbxLines(n)) != n * 64)
                std::exit(1);
        }
        std::vector<double> importMs, floorMs, importKb, floorKb;
        for (int run = 0; run < kRuns; ++run) {
            for (const char* name : {"import.mdb", "floor.mdb"}) {
                QFile::remove(dir.filePath(QLatin1String(name)));
                QFile::copy(empty, dir.filePath(QLatin1String(name)));
            }
            const Measured imported = runProcess(
                {cli, "journal", "import", journal.toStdString(), "--db", file("import.mdb")});
            const Measured floor =
                runProcess({self, "--floor", journal.toStdString(), file("floor.mdb")});
            if (imported.status != 0 || floor.status != 0) {
                std::fprintf(stderr, "journal import of %ld calls failed (%d, floor %d)\n", n,
                             imported.status, floor.status);
                std::exit(1);
            }
            importMs.push_back(imported.ms);
            floorMs.push_back(floor.ms);
            importKb.push_back(double(imported.maxRssKb));
            floorKb.push_back(double(floor.maxRssKb));
        }
        return {median(importMs), median(floorMs), median(importKb), median(floorKb)};
    };

    const Figures tiny = measure(10);
    std::printf("peak RSS on a journal of 10 calls: import %.0f KB, floor %.0f KB\n", tiny.importKb,
                tiny.floorKb);
    std::printf("%10s %12s %10s %8s %14s %14s\n", "calls", "import ms", "floor ms", "ratio",
                "import B/call", "floor B/call");
    for (long n : sizes) {
        const Figures f = measure(n);
        std::printf("%10ld %12.1f %10.1f %8.2f %14.1f %14.1f\n", n, f.importMs, f.floorMs,
                    f.importMs / f.floorMs, (f.importKb - tiny.importKb) * 1024.0 / double(n),
                    (f.floorKb - tiny.floorKb) * 1024.0 / double(n));
    }
    return 0;
}
