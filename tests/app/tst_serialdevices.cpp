// The serial devices offered under "Com-Port": found in a device folder of the test's own,
// ordered and named as the user needs them, with a hint for a device the user may not open,
// and the choice written to the settings the download reads.
#include "app/SchnittstellenDialog.h"
#include "common/Settings.h"
#include "download/core/Com.h"
#include "download/core/SerialDevices.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;

class TestSerialDevices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void devicesPresentInOrder();
    void dialogChoosesAndHints();

private:
    QString dev(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestSerialDevices::init()
{
    test::resetUserFolders();
    QVERIFY(m_dir.isValid());
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(dev("serial/by-id")));
    for (const char* name :
         {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB0", "ttyUSB1", "ttyACM0", "tty1", "null"}) {
        QFile f(dev(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(QStringLiteral("../../ttyUSB1"),
                        dev("serial/by-id/usb-FTDI_FT232R_A9XYZ-if00-port0")));
    // A stable name of an adapter that is gone.
    QVERIFY(QFile::link(QStringLiteral("../../ttyUSB7"), dev("serial/by-id/usb-alt-if00")));
}

void TestSerialDevices::devicesPresentInOrder()
{
    QStringList labels;
    QStringList paths;
    for (const download::SerialDevice& d : download::serialDevices(m_dir.path()))
        labels << d.label, paths << d.path;
    // The adapter by its stable name only; the rest by kind and number; no other tty.
    QCOMPARE(labels, (QStringList{"usb-FTDI_FT232R_A9XYZ-if00-port0", dev("ttyS0"), dev("ttyS1"),
                                  dev("ttyS2"), dev("ttyS10"), dev("ttyUSB0"), dev("ttyACM0")}));
    QCOMPARE(paths.first(), dev("serial/by-id/usb-FTDI_FT232R_A9XYZ-if00-port0"));
    QVERIFY(download::serialDevices(dev("gibtsnicht")).empty());

    // The hint names the group to join, never root's.
    download::SerialDevice denied{dev("ttyS0"), dev("ttyS0"), false, QStringLiteral("dialout")};
    QVERIFY(download::permissionHint(denied).contains("sudo usermod -aG dialout $USER"));
    denied.group = QStringLiteral("root");
    QVERIFY(!download::permissionHint(denied).contains("usermod"));
    QVERIFY(download::permissionHint(denied).contains("Administrator"));
    denied.mayOpen = true;
    QCOMPARE(download::permissionHint(denied), QString());
}

void TestSerialDevices::dialogChoosesAndHints()
{
    // A device of an earlier choice that is not present now stays offered.
    common::Settings::write(QStringLiteral("Com2 Device"), QStringLiteral("/dev/ttyAlt"));
    const auto mayOpen = [this](const QString& path) { return path != dev("ttyACM0"); };
    app::SchnittstellenDialog dialog(nullptr, m_dir.path(), mayOpen);
    QComboBox* com1 = dialog.device(1);
    QComboBox* com2 = dialog.device(2);
    QCOMPARE(com1->currentIndex(), 0); // the default
    QCOMPARE(dialog.chosen(1), QString());
    QCOMPARE(dialog.chosen(2), QStringLiteral("/dev/ttyAlt"));
    QCOMPARE(com1->count(), 1 + 7);
    QVERIFY(dialog.hint()->isHidden());

    com1->setCurrentIndex(com1->findData(dev("ttyACM0")));
    QVERIFY(com1->currentText().endsWith("(keine Berechtigung)"));
    QVERIFY(!dialog.hint()->isHidden());
    QVERIFY2(dialog.hint()->text().startsWith("Com 1: Sie dürfen " + dev("ttyACM0")),
             qPrintable(dialog.hint()->text()));

    // A device typed in; the adapter by its stable name for the other port.
    com1->setEditText(QStringLiteral("/dev/ttyUSB9"));
    com2->setCurrentIndex(1);
    dialog.accept();
    QCOMPARE(common::Settings::read(QStringLiteral("Com1 Device")), QStringLiteral("/dev/ttyUSB9"));
    QCOMPARE(common::Settings::read(QStringLiteral("Com2 Device")),
             dev("serial/by-id/usb-FTDI_FT232R_A9XYZ-if00-port0"));
    // The download opens what was chosen.
    download::Com com;
    com.CommPort = 2;
    QCOMPARE(com.deviceName(), dev("serial/by-id/usb-FTDI_FT232R_A9XYZ-if00-port0"));

    // The default again: no setting, the system's device.
    app::SchnittstellenDialog again(nullptr, m_dir.path(), mayOpen);
    again.device(2)->setCurrentIndex(0);
    again.accept();
    QCOMPARE(common::Settings::read(QStringLiteral("Com2 Device")), QString());
    QCOMPARE(com.deviceName(), QStringLiteral("/dev/ttyS1"));
}

QTEST_MAIN(TestSerialDevices)
#include "tst_serialdevices.moc"
