#include "download/core/DownloadRun.h"
#include "download/core/NewCallsModel.h"
#include "download/core/PbxLine.h"
#include "download/core/SerialLine.h"
#include "tests/support/PbxLines.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvan;
using download::DownloadRun;
using download::NewCallsModel;

namespace {

// A serial line whose receive buffer the test fills; it logs what the run does, by tick.
class FakeLine : public download::SerialLine
{
public:
    int tick = 0;
    QByteArray buffer;
    QStringList log;
    QString openError;
    bool controlLinesFail = false;
    QString lostError;

    Status setPortOpen(bool open) override
    {
        if (open && !openError.isEmpty())
            return Error{openError};
        m_open = open;
        log << QStringLiteral("%1 port %2").arg(tick).arg(open ? "open" : "closed");
        if (!open)
            buffer.clear(); // the fragment is dropped when the port closes
        return {};
    }
    bool PortOpen() const override { return m_open; }
    Status setDTREnable(bool on) override { return control("DTR", on); }
    Status setRTSEnable(bool on) override { return control("RTS", on); }
    int InBufferCount() override { return int(buffer.size()); }
    QByteArray Input() override
    {
        const QByteArray piece = buffer.left(64);
        buffer.remove(0, piece.size());
        log << QStringLiteral("%1 read").arg(tick);
        return piece;
    }
    QString portLostError() const override { return lostError; }

private:
    Status control(const char* line, bool on)
    {
        log << QStringLiteral("%1 %2 %3").arg(tick).arg(line, on ? "on" : "off");
        if (controlLinesFail)
            return Error{QStringLiteral("Die Steuerleitung %1 lässt sich nicht setzen.").arg(line)};
        return {};
    }
    bool m_open = false;
};

#define QVERIFY_RETURN(cond, value)                                                                \
    do {                                                                                           \
        if (!QTest::qVerify(static_cast<bool>(cond), #cond, "", __FILE__, __LINE__))               \
            return value;                                                                          \
    } while (false)

// Runs the run tick by tick; before each tick, feed(tick) may add bytes to the line.
struct Stepper
{
    FakeLine line;
    NewCallsModel calls;
    DownloadRun run{line, calls};
    QStringList statuses; // "tick: text"

    Stepper()
    {
        QObject::connect(&run, &DownloadRun::statusChanged, [this](const QString& text) {
            statuses << QStringLiteral("%1: %2").arg(line.tick).arg(text);
        });
        run.start();
    }
    // Steps until the run ends (or maxTicks); returns the tick of the end.
    int runToEnd(const std::function<void(int)>& feed = {}, int maxTicks = 10000)
    {
        while (!run.ended() && line.tick < maxTicks) {
            ++line.tick;
            if (feed)
                feed(line.tick);
            QVERIFY_RETURN(run.Delayer1(), -1);
            run.Delayer1_Timer();
        }
        return line.tick;
    }
    QStringList reads() const { return line.log.filter(QStringLiteral(" read")); }
};

QByteArray lines(int first, int count)
{
    QByteArray bytes;
    for (int i = first; i < first + count; ++i)
        bytes += test::syntheticPbxLine(i);
    return bytes;
}

// Ticks of the run: RTS goes on at tick 30, so ReadCom tick k of the first wait is 30 + k.
constexpr int kRtsTick = 30;

} // namespace

class TestDownloadRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void exchangeThatNeverAnswers();
    void armingOrderAndStates();
    void waitingLinesReadOnePerTick();
    void lineCompletingAtTheLimitIsNotRead_data();
    void lineCompletingAtTheLimitIsNotRead();
    void leftoverFragmentIsDropped();
    void streamIsCutIntoConsecutivePieces();
    void backlogAtFullLineSpeedLosesNothing();
    void portThatDoesNotOpen();
    void portLostKeepsWhatWasRead();
    void controlLineReportedOnlyWithoutLines_data();
    void controlLineReportedOnlyWithoutLines();
    void runWithoutAWindow();
};

void TestDownloadRun::exchangeThatNeverAnswers()
{
    Stepper s;
    QCOMPARE(s.runToEnd(), 130);
    QCOMPARE(s.statuses, QStringList({"0: Status...", "15: Initialisieren der Verbindung",
                                      "30: Warten auf Antwort...", "130: Verbindung beenden..."}));
    QCOMPARE(s.line.log, QStringList({"15 port open", "15 DTR on", "30 RTS on", "130 RTS off",
                                      "130 port closed"}));
    QCOMPARE(s.calls.rowCount(), 0);
    QVERIFY(!s.run.Delayer1());
    QVERIFY(s.run.failureMessage().isEmpty());
}

void TestDownloadRun::armingOrderAndStates()
{
    FakeLine line;
    NewCallsModel calls;
    DownloadRun run(line, calls);
    // Switching Delayer1 on is the last step of arming: state and limit are set by then.
    QStringList seen;
    connect(&run, &DownloadRun::Delayer1Changed, [&](bool on) {
        seen << QStringLiteral("%1 %2 %3 %4")
                    .arg(on ? "on" : "off", run.DownloadState())
                    .arg(run.TickLimit())
                    .arg(run.TickCount());
    });
    run.start();
    for (int i = 0; i < 30; ++i)
        run.Delayer1_Timer();
    line.buffer = lines(0, 1);
    run.Delayer1_Timer();
    QCOMPARE(seen, QStringList({"on Start 15 0", "off Start 15 15", "on InitCom 15 0",
                                "off InitCom 15 15", "on ReadCom 100 0", "off ReadCom 100 1",
                                "on ReadCom 15 0"}));
}

void TestDownloadRun::waitingLinesReadOnePerTick()
{
    Stepper s;
    const int end = s.runToEnd([&](int tick) {
        if (tick == kRtsTick + 1)
            s.line.buffer += lines(0, 3);
    });
    QCOMPARE(s.reads(), QStringList({"31 read", "32 read", "33 read"}));
    QCOMPARE(end, 33 + 15);
    QVERIFY(s.statuses.contains("31: Laden der Verbindungsdaten"));
    QCOMPARE(s.calls.rowCount(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(s.calls.items()[size_t(i)], download::parsePbxLine(test::syntheticPbxLine(i)));
}

void TestDownloadRun::lineCompletingAtTheLimitIsNotRead_data()
{
    QTest::addColumn<bool>("further");
    QTest::addColumn<int>("completeAt");
    QTest::addColumn<bool>("read");
    // First line: ReadCom ticks 1-99 of the limit 100.
    QTest::newRow("first line, tick 1") << false << kRtsTick + 1 << true;
    QTest::newRow("first line, tick 99") << false << kRtsTick + 99 << true;
    QTest::newRow("first line, tick 100") << false << kRtsTick + 100 << false;
    // Second line after a first read at tick 31: ticks 1-14 of the limit 15.
    QTest::newRow("further line, tick 14") << true << 31 + 14 << true;
    QTest::newRow("further line, tick 15") << true << 31 + 15 << false;
}

void TestDownloadRun::lineCompletingAtTheLimitIsNotRead()
{
    QFETCH(bool, further);
    QFETCH(int, completeAt);
    QFETCH(bool, read);
    Stepper s;
    const QByteArray line = test::syntheticPbxLine(7);
    s.runToEnd([&](int tick) {
        if (further && tick == 31)
            s.line.buffer += lines(0, 1);
        // The last character arrives on the tick itself.
        if (tick == completeAt - 1)
            s.line.buffer += line.left(63);
        if (tick == completeAt)
            s.line.buffer += line.right(1);
    });
    const int before = further ? 1 : 0;
    QCOMPARE(s.calls.rowCount(), before + (read ? 1 : 0));
    if (!read)
        QVERIFY(s.line.log.contains(QStringLiteral("%1 port closed").arg(completeAt)));
}

void TestDownloadRun::leftoverFragmentIsDropped()
{
    Stepper s;
    int waitingAtEnd = -1;
    QObject::connect(&s.run, &DownloadRun::statusChanged, [&](const QString& text) {
        if (text == u"Verbindung beenden...")
            waitingAtEnd = s.line.InBufferCount();
    });
    const int end = s.runToEnd([&](int tick) {
        if (tick == kRtsTick + 5)
            s.line.buffer += lines(0, 2).left(100);
    });
    QCOMPARE(s.calls.rowCount(), 1);
    QCOMPARE(waitingAtEnd, 36);
    QCOMPARE(end, kRtsTick + 5 + 15);
    QVERIFY(s.line.buffer.isEmpty());
}

void TestDownloadRun::streamIsCutIntoConsecutivePieces()
{
    // Two lines back to back, then a stray 10 bytes (garbage, NUL, CR LF, bytes above 127)
    // that shift every later line; no line end is looked for.
    const QByteArray stray("\x00\r\n\xff\x80 junk", 10);
    const QByteArray stream = lines(0, 2) + stray + lines(2, 2) + QByteArray("\n\n\x00", 3);
    Stepper s;
    s.runToEnd([&](int tick) {
        if (tick == kRtsTick + 1)
            s.line.buffer = stream;
    });
    QCOMPARE(s.calls.rowCount(), int(stream.size() / 64));
    for (int i = 0; i < s.calls.rowCount(); ++i)
        QCOMPARE(s.calls.items()[size_t(i)], download::parsePbxLine(stream.mid(i * 64, 64)));
    QCOMPARE(s.calls.items()[1][store::Rufnummer], QStringLiteral("03010000001"));
    QVERIFY(s.calls.items()[2][store::Rufnummer] != QStringLiteral("03010000002"));
}

void TestDownloadRun::backlogAtFullLineSpeedLosesNothing()
{
    // 300 lines at 15 lines a second, 1.5 lines per tick, read at 10 a second: the backlog
    // grows past the 128 lines of the original receive buffer and is read out in order.
    const int count = 300;
    const QByteArray all = lines(0, count);
    Stepper s;
    qsizetype sent = 0;
    int lastRead = 0;
    const int end = s.runToEnd([&](int tick) {
        if (tick > kRtsTick && sent < all.size()) {
            const qsizetype due = std::min<qsizetype>(all.size(), (tick - kRtsTick) * 96);
            s.line.buffer += all.mid(sent, due - sent);
            sent = due;
        }
        if (s.line.InBufferCount() >= 64)
            lastRead = tick;
    });
    QCOMPARE(s.calls.rowCount(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(s.calls.items()[size_t(i)][store::Rufnummer],
                 QStringLiteral("0301%1").arg(i, 7, 10, QLatin1Char('0')));
    QCOMPARE(lastRead, kRtsTick + count);
    QCOMPARE(end, lastRead + 15);
}

void TestDownloadRun::portThatDoesNotOpen()
{
    Stepper s;
    s.line.openError = QStringLiteral("Die Schnittstelle /dev/ttyS1 lässt sich nicht öffnen.");
    QSignalSpy finished(&s.run, &DownloadRun::finished);
    QCOMPARE(s.runToEnd(), 15);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!s.run.Delayer1());
    QCOMPARE(s.run.Status(), QStringLiteral("Verbindung beenden..."));
    QCOMPARE(s.run.failureMessage(), s.line.openError);
    QVERIFY(s.line.log.isEmpty());
}

void TestDownloadRun::portLostKeepsWhatWasRead()
{
    // Two whole lines and a fragment have arrived when the adapter goes: both lines are read,
    // then the run ends at once instead of waiting out the 1.5 s.
    Stepper s;
    const int end = s.runToEnd([&](int tick) {
        if (tick == kRtsTick + 3) {
            s.line.buffer = lines(0, 2) + "0123";
            s.line.lostError = QStringLiteral("Die Verbindung ist abgebrochen.");
        }
    });
    QCOMPARE(s.calls.rowCount(), 2);
    QCOMPARE(end, kRtsTick + 5);
    QVERIFY(!s.line.PortOpen());
    const QString message = s.run.failureMessage();
    QVERIFY2(message.startsWith(s.line.lostError), qPrintable(message));
    QVERIFY2(message.contains(u"(2)"), qPrintable(message));
}

void TestDownloadRun::controlLineReportedOnlyWithoutLines_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<bool>("reported");
    QTest::newRow("no line arrived") << 0 << true;
    QTest::newRow("lines arrived") << 2 << false;
}

void TestDownloadRun::controlLineReportedOnlyWithoutLines()
{
    QFETCH(int, lineCount);
    QFETCH(bool, reported);
    Stepper s;
    s.line.controlLinesFail = true;
    s.runToEnd([&](int tick) {
        if (tick == kRtsTick + 1)
            s.line.buffer = lines(0, lineCount);
    });
    QCOMPARE(s.calls.rowCount(), lineCount);
    // The failing lines do not stop the run: it follows its usual timeline.
    QVERIFY(s.line.log.contains("30 RTS on"));
    const QString message = s.run.failureMessage();
    QCOMPARE(!message.isEmpty(), reported);
    if (reported)
        QVERIFY2(message.startsWith(u"Die Steuerleitung DTR"), qPrintable(message));
}

void TestDownloadRun::runWithoutAWindow()
{
    // The real 100 ms timer: two lines waiting are read after RTS, the run ends 1.5 s later
    // (about 4.7 s in all) with the port closed.
    FakeLine line;
    line.buffer = lines(0, 2);
    NewCallsModel calls;
    QCOMPARE(download::runDownload(line, calls), QString());
    QCOMPARE(calls.rowCount(), 2);
    QCOMPARE(line.log.filter(" read").size(), 2);
    QVERIFY(!line.PortOpen());

    line.openError = QStringLiteral("Die Schnittstelle lässt sich nicht öffnen.");
    QCOMPARE(download::runDownload(line, calls), line.openError);
}

QTEST_GUILESS_MAIN(TestDownloadRun)
#include "tst_downloadrun.moc"
