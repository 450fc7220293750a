#include "common/Settings.h"
#include "download/core/Com.h"
#include "download/core/NewCallsModel.h"
#include "download/core/PbxLine.h"
#include "download/core/ReceiveJournal.h"
#include "download/widgets/Download.h"
#include "tests/support/PbxLines.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/StandIn.h"
#include "tests/support/TestSupport.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>

using namespace orvan;
using download::Download;

namespace {

const QString kMissingDevice = QStringLiteral("/dev/ttyNOSUCH7");

class RecordingJournal : public download::ReceiveJournal
{
public:
    QByteArray bytes;
    Status append(QByteArrayView chunk) override
    {
        bytes += chunk.toByteArray();
        return {};
    }
};

// The window with what it needs; the port points at a device that is not there unless a
// test sets another.
struct Fixture
{
    download::Com com;
    download::NewCallsModel calls;
    test::ScriptedPrompter prompter;
    Download window{com, calls, prompter};
};

QLabel* label(QWidget& w, const char* name)
{
    return w.findChild<QLabel*>(QLatin1String(name));
}

} // namespace

class TestDownload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void windowAndControls();
    void animationStripAndSequence();
    void firstPaintStartsTheRunOnce();
    void userCannotClose();
    void closedAsTheRunEndsStillShowsItsFailure();
    void downloadThroughPseudoTerminal();
    void portThatDoesNotOpenStillCloses();
};

void TestDownload::init()
{
    test::resetUserFolders();
    common::Settings::write(QStringLiteral("Com2 Device"), kMissingDevice);
}

void TestDownload::windowAndControls()
{
    Fixture f;
    Download& w = f.window;
    QCOMPARE(w.windowTitle(), QStringLiteral("Daten holen"));
    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(flags.testFlag(Qt::Tool)); // narrow caption, not in the taskbar
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinMaxButtonsHint));
    QCOMPARE(w.size(), ui::twipsSize(4260, 1275));
    QCOMPARE(w.minimumSize(), w.maximumSize());

    auto* picture6 = w.findChild<QFrame*>("Picture6");
    QVERIFY(picture6);
    QCOMPARE(picture6->geometry(), ui::twipsRect(180, 180, 960, 960));
    QCOMPARE(picture6->palette().color(QPalette::Window), QColor(128, 128, 64));
    QCOMPARE(label(w, "Label2")->text(),
             QStringLiteral("Es werden nun die Verbindungsdaten der Anlage geladen. "));
    QCOMPARE(label(w, "Label2")->geometry(), ui::twipsRect(1320, 240, 2715, 435));
    // Its two lines fit.
    QVERIFY(label(w, "Label2")->heightForWidth(label(w, "Label2")->width()) <=
            label(w, "Label2")->height());
    QCOMPARE(label(w, "Status")->text(), QStringLiteral("Status"));
    QCOMPARE(label(w, "Status")->geometry(), ui::twipsRect(1320, 840, 2715, 255));

    // Picture1 is the cell's size, centred in Picture6's inner area (cut off evenly).
    QLabel* picture1 = label(w, "Picture1");
    QCOMPARE(picture1->size(), QSize(64, 64));
    const QRect inner = picture6->contentsRect();
    const QPoint centre = picture1->mapTo(picture6, picture1->rect().center());
    QVERIFY(qAbs(centre.x() - inner.center().x()) <= 1);
    QVERIFY(qAbs(centre.y() - inner.center().y()) <= 1);

    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect screen = w.screen()->geometry();
    const QRect outer = w.frameGeometry();
    QVERIFY(qAbs(outer.left() - (screen.width() - outer.width()) / 2) <= 1);
    QVERIFY(qAbs(outer.top() - (screen.height() - outer.height()) / 2) <= 1);
}

void TestDownload::animationStripAndSequence()
{
    Fixture f;
    Download& w = f.window;

    const QImage strip(QStringLiteral(":/animation/strip.xpm"));
    QCOMPARE(strip.size(), QSize(256, 192));
    const QSet<QRgb> vga{0xff000000, 0xff000080, 0xff008000, 0xff008080, 0xff800000, 0xff800080,
                         0xff808000, 0xffc0c0c0, 0xff808080, 0xff0000ff, 0xff00ff00, 0xff00ffff,
                         0xffff0000, 0xffff00ff, 0xffffff00, 0xffffffff};
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            QVERIFY(vga.contains(strip.pixel(x, y)));
    // Cells are cut row by row, cell number = row * 4 + column.
    QCOMPARE(w.cell(6).toImage().convertToFormat(QImage::Format_RGB32),
             strip.copy(2 * 64, 64, 64, 64).convertToFormat(QImage::Format_RGB32));

    // Cell 2 at load, then 1, 2, ... 11, 0, 1 on the ticks of Timer1.
    QCOMPARE(w.shownCell(), 2);
    QCOMPARE(w.AnimationFrame(), 0);
    QList<int> shown;
    QImage previous = w.cell(w.shownCell()).toImage();
    for (int tick = 0; tick < 13; ++tick) {
        w.Timer1_Timer();
        shown << w.shownCell();
        const QImage now = w.cell(w.shownCell()).toImage();
        // The picture changes on every tick but the step from cell 10 to 11.
        QCOMPARE(now == previous, w.shownCell() == 11);
        previous = now;
    }
    QCOMPARE(shown, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1}));
    QCOMPARE(w.AnimationFrame(), 1);
}

void TestDownload::firstPaintStartsTheRunOnce()
{
    for (int showing = 0; showing < 2; ++showing) {
        // Each showing is a new window that starts afresh.
        Fixture f;
        Download& w = f.window;
        QVERIFY(w.run().DownloadState().isEmpty());
        QVERIFY(!w.run().Delayer1());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE(label(w, "Status")->text(), QStringLiteral("Status..."));
        QCOMPARE(w.run().DownloadState(), QStringLiteral("Start"));
        QCOMPARE(w.shownCell(), 2);
        for (int i = 0; i < 5; ++i)
            w.run().Delayer1_Timer();
        const qint16 ticks = w.run().TickCount();
        QVERIFY(ticks >= 5);
        // Covering and uncovering, and a plain repaint, redraw without touching the run.
        w.repaint();
        w.hide();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(20);
        QCOMPARE(w.run().DownloadState(), QStringLiteral("Start"));
        QVERIFY(w.run().TickCount() >= ticks);
        QCOMPARE(label(w, "Status")->text(), QStringLiteral("Status..."));
    }
}

void TestDownload::userCannotClose()
{
    Fixture f;
    Download& w = f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.reject();
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    w.Verb_ende();
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Accepted));
}

void TestDownload::closedAsTheRunEndsStillShowsItsFailure()
{
    // The run has ended, but the window has not yet handled it: a close now must wait, or the
    // failure would never be shown.
    Fixture f;
    Download& w = f.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Verbinden(); // the port does not open: the run ends at once
    QVERIFY(w.run().ended());
    QVERIFY(!w.close());
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(f.prompter.asked.size(), 1);
    QVERIFY2(f.prompter.asked.first().text.contains(kMissingDevice),
             qPrintable(f.prompter.asked.first().text));
}

void TestDownload::downloadThroughPseudoTerminal()
{
    // A whole run through the real serial port: from just after RTS goes on (3.0 s), 40 lines
    // at the exchange's full speed of 15 a second, faster than the run reads them, then a
    // fragment that never completes. Takes about 9 s.
    const int count = 40;
    test::StandIn standIn({"--count", QString::number(count), "--rate", "15", "--fragment",
                           "0123456789", "--delay-ms", "3200", "--linger-ms", "15000"});
    QVERIFY(!standIn.device().isEmpty());
    common::Settings::write(QStringLiteral("Com2 Device"), standIn.device());
    Fixture f;
    RecordingJournal journal;
    f.com.setJournal(&journal);
    QStringList shown; // the status as the user sees it, while lines come in
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        const QString text = label(f.window, "Status")->text();
        if (shown.isEmpty() || shown.last() != text)
            shown << text;
    });
    watch.start(20);
    f.window.exec();
    watch.stop();
    QVERIFY2(shown.contains(QStringLiteral("Laden der Verbindungsdaten (1)")) &&
                 shown.contains(QStringLiteral("Laden der Verbindungsdaten (40)")),
             qPrintable(shown.join(u'|')));

    QCOMPARE(f.calls.rowCount(), count);
    QByteArray sent;
    for (int i = 0; i < count; ++i) {
        sent += test::syntheticPbxLine(i);
        QCOMPARE(f.calls.items()[size_t(i)], download::parsePbxLine(test::syntheticPbxLine(i)));
    }
    QVERIFY(!f.com.PortOpen());
    QVERIFY(!f.window.isVisible());
    QCOMPARE(f.window.run().Status(), QStringLiteral("Verbindung beenden..."));
    // The pty refuses DTR and RTS, but lines came, so nothing is reported.
    QCOMPARE(f.prompter.asked.size(), 0);
    // The journal has every byte, the fragment too.
    QCOMPARE(journal.bytes, sent + "0123456789");
}

void TestDownload::portThatDoesNotOpenStillCloses()
{
    Fixture f;
    f.window.exec();
    QVERIFY(!f.window.isVisible());
    QCOMPARE(f.calls.rowCount(), 0);
    QCOMPARE(f.prompter.asked.size(), 1);
    const auto& asked = f.prompter.asked.first();
    QCOMPARE(asked.title, QStringLiteral("Fehler"));
    QCOMPARE(asked.icon, ui::Icon::Critical);
    QVERIFY2(asked.text.contains(kMissingDevice), qPrintable(asked.text));
}

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
