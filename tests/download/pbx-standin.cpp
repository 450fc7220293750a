// Plays the exchange on a pseudo-terminal, for tests: the program under test opens the
// printed device through its serial line; this side writes PBX lines to the master.

#include "tests/support/PbxLines.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Loops because one write may take fewer bytes than asked for; done marks where the next try
// starts. An interrupted call is repeated. On false, errno still holds the cause, which main puts
// in its message. Empty input succeeds without a write.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too; otherwise the loop could spin without progress.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Returns the exit code, so main can report and leave in one statement. The text goes to stderr
// because stdout carries the device name and the "sent" line, which a test may parse.
int fail(const QString& text)
{
    std::fprintf(stderr, "pbx-standin: %s\n", qPrintable(text));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stand-in exchange for tests. Opens a pseudo-terminal in raw mode, prints the device\n"
        "to open (the slave side) as the first line on stdout, waits --delay-ms, writes the\n"
        "PBX lines, prints \"sent <bytes>\", keeps the line open for --linger-ms and exits\n"
        "(the program under test then sees the device go away)."));
    parser.addHelpOption();
    const QCommandLineOption lines(
        QStringLiteral("lines"),
        QStringLiteral("Writes the text lines of FILE, each without its line end (LF or CR LF); "
                       "a PBX line is 64 characters."),
        QStringLiteral("FILE"));
    const QCommandLineOption raw(QStringLiteral("raw"),
                                 QStringLiteral("Writes the bytes of FILE exactly as they are."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption count(
        QStringLiteral("count"),
        QStringLiteral("Writes N synthetic PBX lines with distinct numbers (0301 followed by the "
                       "line's index in 7 digits)."),
        QStringLiteral("N"));
    // At ten bits a character, 9600 baud carries 960 characters a second, which makes 15 lines of
    // 64.
    const QCommandLineOption rate(
        QStringLiteral("rate"),
        QStringLiteral("Lines per second; 0 (the default) writes everything in one burst. The "
                       "real exchange at 9600 baud manages 15."),
        QStringLiteral("R"), QStringLiteral("0"));
    const QCommandLineOption fragment(
        QStringLiteral("fragment"),
        QStringLiteral("Writes TEXT (Latin-1) after the lines: an incomplete line."),
        QStringLiteral("TEXT"));
    const QCommandLineOption delay(QStringLiteral("delay-ms"),
                                   QStringLiteral("Pause before the first line (default 0)."),
                                   QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption linger(
        QStringLiteral("linger-ms"),
        QStringLiteral("How long the line stays open after the last byte (default 5000)."),
        QStringLiteral("MS"), QStringLiteral("5000"));
    parser.addOptions({lines, raw, count, rate, fragment, delay, linger});
    parser.process(app);

    // The pieces to write, one per line (a raw file is one piece).
    QList<QByteArray> pieces;
    // The options can be combined. Their order on the wire is fixed by the blocks below (lines,
    // raw, count, fragment), not by the command line.
    if (parser.isSet(lines)) {
        QFile file(parser.value(lines));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1").arg(file.fileName()));
        QList<QByteArray> all = file.readAll().split('\n');
        // "A\nB\n" splits into "A", "B" and an empty rest, which is dropped. An empty line in the
        // middle stays: it writes nothing but uses up a time slot under --rate.
        if (!all.isEmpty() && all.last().isEmpty())
            all.removeLast();
        for (QByteArray& line : all) {
            if (line.endsWith('\r'))
                line.chop(1);
            pieces << line;
        }
    }
    if (parser.isSet(raw)) {
        QFile file(parser.value(raw));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1").arg(file.fileName()));
        pieces << file.readAll();
    }
    if (parser.isSet(count)) {
        // Text that is not a number gives 0, and then no line is added.
        const int n = parser.value(count).toInt();
        for (int i = 0; i < n; ++i)
            pieces << orvan::test::syntheticPbxLine(i);
    }
    if (parser.isSet(fragment))
        pieces << parser.value(fragment).toLatin1();

    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The slave cannot be opened before grantpt and unlockpt have succeeded. The first call to
    // fail stops the chain, so errno belongs to it.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return fail(QStringLiteral("no pseudo-terminal: %1").arg(qt_error_string(errno)));
    // The name lies in a static buffer of the C library; another ptsname call would overwrite it.
    const char* slaveName = ::ptsname(master);
    // Holding the slave open keeps the line up between the program's open and close, and
    // lets us put it in raw mode: every byte passes unchanged.
    const int slave = ::open(slaveName, O_RDWR | O_NOCTTY);
    termios tio{};
    if (slave < 0 || ::tcgetattr(slave, &tio) != 0)
        return fail(QStringLiteral("cannot open %1").arg(QString::fromLocal8Bit(slaveName)));
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);

    // Printed after raw mode is set, so a program that waits for this line finds the terminal
    // ready. Without the flush, a piped stdout would hold the name back through the pauses.
    std::printf("%s\n", slaveName);
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    std::this_thread::sleep_for(std::chrono::milliseconds(parser.value(delay).toInt()));
    const double perSecond = parser.value(rate).toDouble();
    const Clock::time_point begin = Clock::now();
    qint64 sent = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // Due times count from begin, not from the previous write, so delays do not add up. At
        // rate 15, piece 0 goes out at once and piece 30 after 2 seconds. A late piece is written
        // without waiting.
        if (perSecond > 0)
            std::this_thread::sleep_until(
                begin + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(double(i) / perSecond)));
        if (!writeAll(master, pieces[i]))
            return fail(QStringLiteral("write failed: %1").arg(qt_error_string(errno)));
        sent += pieces[i].size();
    }
    // Counts the bytes the pseudo-terminal accepted, which the program under test may not have
    // read yet. The linger time below lets it catch up before the line goes away.
    std::printf("sent %lld\n", static_cast<long long>(sent));
    std::fflush(stdout);

    std::this_thread::sleep_for(std::chrono::milliseconds(parser.value(linger).toInt()));
    ::close(slave);
    ::close(master);
    return 0;
}
