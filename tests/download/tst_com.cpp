#include "common/Settings.h"
#include "download/core/Com.h"
#include "download/core/ReceiveJournal.h"
#include "tests/support/PbxLines.h"
#include "tests/support/StandIn.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace orvan;
using download::Com;

namespace {

class RecordingJournal : public download::ReceiveJournal
{
public:
    QByteArray bytes;
    int failures = 0;
    bool fail = false;
    Status append(QByteArrayView chunk) override
    {
        // Stored before the failure is decided, so the recorded bytes can be compared with what
        // was sent even when every append reports an error.
        bytes += chunk.toByteArray();
        // The number tells failures apart: the first append gives "Journal 1 ...", the next
        // "Journal 2 ...".
        if (fail)
            return Error{QStringLiteral("Journal %1 nicht geschrieben").arg(++failures)};
        return {};
    }
};

// Reads everything the line gives until `total` bytes have come, in pieces of at most 64.
QByteArray readAll(Com& com, qsizetype total)
{
    // The wait's own result is dropped: after 20 s without enough bytes the short array goes back,
    // and the caller's comparison fails and shows it.
    QByteArray received;
    (void)QTest::qWaitFor(
        [&] {
            while (com.InBufferCount() > 0) {
                const QByteArray piece = com.Input();
                // Without the empty check, a count above zero with nothing to fetch would keep the
                // inner loop spinning and the timeout would never be looked at.
                if (piece.size() > com.InputLen || piece.isEmpty())
                    return true; // fails the comparison below
                received += piece;
            }
            return received.size() >= total;
        },
        20000);
    return received;
}

} // namespace

class TestCom : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void deviceName_data();
    void deviceName();
    void receivesEveryByteUnchanged_data();
    void receivesEveryByteUnchanged();
    void longBurstLosesNothing();
    void controlLinesOfAPseudoTerminal();
    void lostDeviceIsReported();
    void missingDevice();
    void openFailureText_data();
    void openFailureText();
};

void TestCom::init()
{
    // Qt Test calls this before every data row too, so a device written by one row is gone in the
    // next.
    test::resetUserFolders();
}

void TestCom::deviceName_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("com1Setting");
    QTest::addColumn<QString>("expected");
    QTest::newRow("port 2 by default") << 2 << ""
                                       << "/dev/ttyS1";
    QTest::newRow("port 1") << 1 << ""
                            << "/dev/ttyS0";
    QTest::newRow("setting for port 1") << 1 << "/dev/ttyUSB0"
                                        << "/dev/ttyUSB0";
    QTest::newRow("setting for port 1 leaves port 2") << 2 << "/dev/ttyUSB0"
                                                      << "/dev/ttyS1";
}

void TestCom::deviceName()
{
    QFETCH(int, port);
    QFETCH(QString, com1Setting);
    QFETCH(QString, expected);
    Com com;
    QCOMPARE(com.CommPort, 2);
    // Written after com was built, so the row passes only if the name is not fixed at
    // construction.
    if (!com1Setting.isEmpty())
        common::Settings::write(QStringLiteral("Com1 Device"), com1Setting);
    com.CommPort = port;
    QCOMPARE(com.deviceName(), expected);
}

void TestCom::receivesEveryByteUnchanged_data()
{
    QTest::addColumn<bool>("journalFails");
    QTest::newRow("journal keeps") << false;
    QTest::newRow("journal fails") << true;
}

void TestCom::receivesEveryByteUnchanged()
{
    // Every byte value, with line ends, NUL, XON/XOFF and 0xFF among them: the line must be
    // raw, no translation, no flow control, no parity marks, nothing dropped.
    QFETCH(bool, journalFails);
    QByteArray bytes;
    // 3 * 256 + 9 = 777 bytes, which takes at least 13 reads of at most 64.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 256; ++i)
            bytes += char(i);
    // The length is given because the literal holds a NUL; without it the array would end after
    // the first four bytes.
    bytes += QByteArray("\r\n\n\r\x00\x11\x13\xff\xff", 9);
    QTemporaryDir dir;
    QFile file(dir.filePath("raw"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();

    test::StandIn standIn({"--raw", file.fileName(), "--delay-ms", "300"});
    QVERIFY(!standIn.device().isEmpty());
    common::Settings::write(QStringLiteral("Com2 Device"), standIn.device());
    Com com;
    RecordingJournal journal;
    journal.fail = journalFails;
    // Set before the port opens, so that no early byte can miss the journal.
    com.setJournal(&journal);
    const Status opened = com.setPortOpen(true);
    QVERIFY_OK(opened);

    QCOMPARE(readAll(com, bytes.size()), bytes);
    QCOMPARE(journal.bytes, bytes);
    // Still number 1 at the end: later failures must not replace the first message, and no failure
    // may hold back received bytes.
    if (journalFails)
        QCOMPARE(com.journalError(), QStringLiteral("Journal 1 nicht geschrieben"));
    else
        QVERIFY(com.journalError().isEmpty());
    QVERIFY_OK(com.setPortOpen(false));
    QVERIFY(!com.PortOpen());
}

void TestCom::longBurstLosesNothing()
{
    // 300 lines of 64 bytes are 19200 bytes, sent without a rate limit.
    const int count = 300;
    test::StandIn standIn({"--count", QString::number(count), "--delay-ms", "300"});
    common::Settings::write(QStringLiteral("Com2 Device"), standIn.device());
    Com com;
    QVERIFY_OK(com.setPortOpen(true));
    QByteArray expected;
    for (int i = 0; i < count; ++i)
        expected += test::syntheticPbxLine(i);
    QCOMPARE(readAll(com, expected.size()), expected);
}

void TestCom::controlLinesOfAPseudoTerminal()
{
    // A pty has no modem-control lines: setting them is refused, reported, and harmless.
    test::StandIn standIn({"--count", "1", "--delay-ms", "500"});
    common::Settings::write(QStringLiteral("Com2 Device"), standIn.device());
    Com com;
    QVERIFY_OK(com.setPortOpen(true));
    const Status dtr = com.setDTREnable(true);
    const Status rts = com.setRTSEnable(true);
    QVERIFY(!dtr.ok() && !rts.ok());
    QVERIFY2(dtr.error().contains(u"DTR") && dtr.error().contains(standIn.device()),
             qPrintable(dtr.error()));
    QVERIFY(rts.error().contains(u"RTS"));
    // A refused control line must not be mistaken for a lost device: the port stays open and the
    // line sent afterwards still arrives.
    QVERIFY(com.PortOpen());
    QVERIFY(com.portLostError().isEmpty());
    QCOMPARE(readAll(com, 64), test::syntheticPbxLine(0));
}

void TestCom::lostDeviceIsReported()
{
    // The exchange's side goes away shortly after two lines and a fragment: what arrived
    // stays readable, and the loss is reported.
    test::StandIn standIn(
        {"--count", "2", "--fragment", "abc", "--delay-ms", "300", "--linger-ms", "300"});
    common::Settings::write(QStringLiteral("Com2 Device"), standIn.device());
    Com com;
    QVERIFY_OK(com.setPortOpen(true));
    QTRY_VERIFY_WITH_TIMEOUT(!com.portLostError().isEmpty(), 5000);
    QVERIFY2(com.portLostError().contains(standIn.device()), qPrintable(com.portLostError()));
    // Waited for separately, since the port may close only after the error text is set.
    QTRY_VERIFY(!com.PortOpen());
    // Two lines of 64 and the fragment "abc" make 131 bytes, which must outlive the closing of the
    // port.
    QCOMPARE(com.InBufferCount(), 2 * 64 + 3);
    QCOMPARE(com.Input(), test::syntheticPbxLine(0));
}

void TestCom::missingDevice()
{
    common::Settings::write(QStringLiteral("Com2 Device"), QStringLiteral("/dev/ttyNOSUCH7"));
    Com com;
    const Status opened = com.setPortOpen(true);
    QVERIFY(!opened.ok());
    QVERIFY2(opened.error().contains(u"/dev/ttyNOSUCH7"), qPrintable(opened.error()));
    // The message names the settings key as well as the device, so the user learns which entry to
    // change.
    QVERIFY2(opened.error().contains(u"Com2 Device"), qPrintable(opened.error()));
    QVERIFY(!com.PortOpen());
    QCOMPARE(com.InBufferCount(), 0);
}

void TestCom::openFailureText_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("mentions");
    QTest::addColumn<QString>("never");
    QTest::newRow("no permission")
        << int(QSerialPort::PermissionError) << "dialout"
        << QStringList{"/dev/ttyS1", "Permission denied", "Gruppe „dialout“", "usermod"} << "";
    QTest::newRow("owned by root")
        << int(QSerialPort::PermissionError) << "root"
        << QStringList{"/dev/ttyS1", "Permission denied", "Administrator"} << "usermod";
    // The same error code as the two rows above; only the group argument turns the text to
    // "belegt".
    QTest::newRow("busy") << int(QSerialPort::PermissionError) << ""
                          << QStringList{"/dev/ttyS1", "Permission denied", "belegt"} << "";
    QTest::newRow("other") << int(QSerialPort::OpenError) << ""
                           << QStringList{"/dev/ttyS1", "Permission denied"} << "";
}

void TestCom::openFailureText()
{
    // Run as root, a real permission failure cannot be made; the text is checked here.
    QFETCH(int, error);
    QFETCH(QString, group);
    QFETCH(QStringList, mentions);
    QFETCH(QString, never);
    const QString text = Com::openFailureText("/dev/ttyS1", 2, QSerialPort::SerialPortError(error),
                                              "Permission denied", group);
    for (const QString& part : mentions)
        QVERIFY2(text.contains(part), qPrintable(text));
    // Every string contains the empty one, so without this guard the rows that forbid nothing
    // would fail.
    if (!never.isEmpty())
        QVERIFY2(!text.contains(never), qPrintable(text));
}

// The generated main creates the application object that the waits above need for their event
// loop. The moc file is included below because the Q_OBJECT class is defined in this source file,
// not in a header.
QTEST_MAIN(TestCom)
#include "tst_com.moc"
