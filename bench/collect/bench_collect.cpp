// The collector as the service runs it, taking calls from a call monitor on loopback at a steady
// rate: every minute its take-over delay (from the DISCONNECT sent to the call in the database)
// and its resident memory, so that a shortened run shows whether both stay the same all day.
// Beside them the floors measured in the same run: the collector's memory once connected,
// before the first call, and the time a minimal C-API program needs to insert one second's
// calls in one synced transaction (the least a take-over of them can cost).
// Usage: orvan-bench-collect [--cli PROGRAM] [--rate CALLS_PER_SECOND] [--minutes N]
//        (defaults: the command line beside this program, 1000 calls a second, 10 minutes)
#include "store/CallTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace orvan;

namespace {

// Picks the VmRSS value out of the process's status file. A line such as "VmRSS:   5120 kB" loses
// its label through mid(6), then its blanks, and the first word left is 5120. The result is -1
// when the file cannot be opened or has no such line, as once the process has ended, and that -1
// then appears in the table.
long residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The three events of own call n, ids of the box's few lines reused.
QByteArray callEvents(qint64 n)
{
    // The id repeats after eight calls (call 9 has id 1 again). That causes no overlap, because a
    // call's three events go out together and its DISCONNECT precedes the next use of the id. The
    // number stays unique: call 12 gets 030112.
    const QByteArray id = QByteArray::number(n % 8);
    const QByteArray number = "0301" + QByteArray::number(n);
    return "14.03.24 09:12:01;CALL;" + id + ";1;4711;" + number + ";SIP0;\n" +
           "14.03.24 09:12:09;CONNECT;" + id + ";11;" + number + ";\n" +
           "14.03.24 09:14:14;DISCONNECT;" + id + ";" + QByteArray::number(n % 600) + ";\n";
}

// Ends the whole program when the database cannot be opened, so callers use the handle unchecked.
// They close it themselves.
sqlite3* openDb(const QString& path, int flags)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    // Another connection may hold the lock, as the collector does while it writes. SQLite then
    // retries for up to 5 s instead of reporting busy at once.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// The floor: one second's calls inserted through the C API in one transaction, synced.
double floorMs(const QString& folder, int rate)
{
    // Lies in the same folder as the collector's database, so both are synced to the same file
    // system.
    const QString path = folder + QStringLiteral("/floor.mdb");
    if (Status s = store::createCallDatabase(path); !s) {
        std::fprintf(stderr, "%s\n", qPrintable(s.error()));
        std::exit(1);
    }
    sqlite3* db = openDb(path, SQLITE_OPEN_READWRITE);
    // With FULL the COMMIT below returns after the data has been synced, so the measured time
    // includes the disk.
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO \"Gesprächsdaten\" VALUES (?1, '2024-03-14', '09:12', "
                       "'00:02:05', ?2, 1200, 1)",
                       -1, &insert, nullptr);
    // The fastest of five rounds counts, since a floor is the least the work can cost and any
    // disturbance only adds time.
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        // Without the explicit transaction SQLite would commit, and sync, after each insert.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < rate; ++i) {
            sqlite3_bind_int(insert, 1, 1);
            // Keeps the numbers distinct across rounds: at rate 1000, round 2 starts at 2000.
            const std::string number = "0301" + std::to_string(round * rate + i);
            sqlite3_bind_text(insert, 2, number.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return best;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/orvan-vuv-cli");
    int rate = 1000;
    int minutes = 10;
    // Options are read in pairs of name and value. An unknown pair is skipped, and a last name
    // without a value is ignored. Rate and minutes are at least 1, which is also what text without
    // a number gives.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--cli") == 0)
            cli = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rate") == 0)
            rate = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--minutes") == 0)
            minutes = std::max(1, std::atoi(argv[i + 1]));
    }

    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("calls.mdb"));
    if (Status s = store::createCallDatabase(db); !s) {
        std::fprintf(stderr, "%s\n", qPrintable(s.error()));
        return 1;
    }
    // Measured before the collector starts, so the two do not compete for the disk.
    const double floor = floorMs(dir.path(), rate);

    // The call monitor stand-in.
    QTcpServer box;
    // The latest connection accepted, null until there is one. The socket belongs to the server;
    // if the collector connects anew, the events go to the new socket.
    QTcpSocket* peer = nullptr;
    QObject::connect(&box, &QTcpServer::newConnection, &box, [&] {
        while (QTcpSocket* s = box.nextPendingConnection())
            peer = s;
    });
    // Without a port the system picks a free one. Listening has to come before the start of the
    // collector, which is given serverPort() on its command line.
    box.listen(QHostAddress::LocalHost);

    // The collector in folders of its own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the child's home and XDG folders into the temporary directory, so a run does not
    // depend on what the user keeps there.
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = dir.filePath(QString::fromLatin1(var));
        QDir().mkpath(folder);
        env.insert(QString::fromLatin1(var), folder);
    }
    QProcess collector;
    collector.setProcessEnvironment(env);
    collector.setStandardOutputFile(dir.filePath(QStringLiteral("collect.log")));
    collector.setStandardErrorFile(dir.filePath(QStringLiteral("collect.err")));
    collector.start(cli, {QStringLiteral("collect"), QStringLiteral("--format"),
                          QStringLiteral("fritzbox-callmonitor"), QStringLiteral("--connect"),
                          QStringLiteral("127.0.0.1:%1").arg(box.serverPort()),
                          QStringLiteral("--db"), db});
    if (!collector.waitForStarted(10000)) {
        std::fprintf(stderr, "%s does not start\n", qPrintable(cli));
        return 1;
    }
    QElapsedTimer waited;
    waited.start();
    // The connection is announced by a signal, so events must be processed while waiting. After 20
    // s without a peer the run is given up.
    while ((!peer || peer->state() != QAbstractSocket::ConnectedState) && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!peer) {
        std::fprintf(stderr, "the collector did not connect\n");
        return 1;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1500);
    const long idleKb = residentKb(collector.processId());

    std::printf("collector: %d calls a second from a call monitor on loopback, %d min\n", rate,
                minutes);
    std::printf("floors: C-API insert of one second's calls, synced: %.1f ms; collector memory "
                "once connected: %ld kB\n",
                floor, idleKb);
    std::printf("%7s %10s %10s %14s %14s %10s\n", "minute", "sent", "stored", "delay mean ms",
                "delay max ms", "RSS kB");
    std::fflush(stdout);

    sqlite3* reader = openDb(db, SQLITE_OPEN_READONLY);
    sqlite3_stmt* count = nullptr;
    // The table starts empty and rows are appended, so the highest rowid equals the number of
    // calls stored. SQLite finds it at the end of the table without a scan. An empty table gives
    // NULL, which is read as 0.
    sqlite3_prepare_v2(reader, "SELECT max(rowid) FROM \"Gesprächsdaten\"", -1, &count, nullptr);

    std::vector<qint64> sentAt; // ms since start, by call
    // Room for the whole run and one second more (1000 a second for 10 minutes: 601000), so that
    // no reallocation disturbs the sending.
    sentAt.reserve(size_t(rate) * 60 * size_t(minutes) + size_t(rate));
    QElapsedTimer clock;
    clock.start();
    qint64 stored = 0;
    // Sum, count and maximum cover the current minute and are cleared after its line; stored runs
    // on over the whole run.
    double delaySum = 0;
    qint64 delayCount = 0;
    qint64 delayMax = 0;
    int minute = 0;
    bool ok = true;

    QTimer send;
    QObject::connect(&send, &QTimer::timeout, &send, [&] {
        // The number due follows from the time elapsed, not from the ticks, so a late tick catches
        // up. At 1000 a second, 250 ms in, 250 calls are due; if 230 have gone, the next 20 leave
        // in one write. The size of sentAt is also the index of the next call.
        const qint64 due = clock.elapsed() * rate / 1000;
        QByteArray bytes;
        while (qint64(sentAt.size()) < due) {
            bytes += callEvents(qint64(sentAt.size()));
            sentAt.push_back(clock.elapsed());
        }
        if (!bytes.isEmpty() && peer)
            peer->write(bytes);
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (sqlite3_step(count) == SQLITE_ROW) {
            const qint64 now = sqlite3_column_int64(count, 0);
            const qint64 at = clock.elapsed();
            // Takes row n + 1 to be call n, which holds while calls are stored in the order sent.
            // If stored was 500 and now is 800, calls 500 to 799 get their delay from this one
            // moment. Polling every 100 ms can thus add about that much to a delay. The second
            // bound keeps the index within sentAt.
            for (qint64 n = stored; n < now && n < qint64(sentAt.size()); ++n) {
                const qint64 delay = at - sentAt[size_t(n)];
                delaySum += double(delay);
                ++delayCount;
                delayMax = std::max(delayMax, delay);
            }
            stored = std::max(stored, now);
        }
        // Ends the read, so no old view of the database is held between polls and the next step
        // runs the query afresh.
        sqlite3_reset(count);
        if (clock.elapsed() >= qint64(minute + 1) * 60000) {
            ++minute;
            std::printf("%7d %10zu %10lld %14.0f %14lld %10ld\n", minute, sentAt.size(),
                        static_cast<long long>(stored), delayCount ? delaySum / delayCount : 0.0,
                        static_cast<long long>(delayMax), residentKb(collector.processId()));
            std::fflush(stdout);
            delaySum = 0;
            delayCount = 0;
            delayMax = 0;
            // Looked at once a minute, after the line is printed; a collector that has ended stops
            // the run and makes the exit code 1.
            if (collector.state() != QProcess::Running) {
                std::fprintf(stderr, "the collector ended\n");
                ok = false;
            }
            if (minute >= minutes || !ok)
                app.quit();
        }
    });
    send.start(10);
    poll.start(100);
    app.exec();

    sqlite3_finalize(count);
    sqlite3_close(reader);
    // Asks the collector to end and waits up to 30 s before its error file is read, so that
    // messages from its shutdown are included.
    collector.terminate();
    collector.waitForFinished(30000);
    QFile err(dir.filePath(QStringLiteral("collect.err")));
    if (err.open(QIODevice::ReadOnly) && err.size() > 0)
        std::fprintf(stderr, "collector's errors:\n%s\n", err.read(4000).constData());
    return ok ? 0 : 1;
}
