// The help file and window, the about box, the printed call list and the pictures.
#include "app/CallListPrint.h"
#include "app/Help.h"
#include "app/Info.h"
#include "common/HelpFile.h"
#include "common/Paths.h"
#include "reports/widgets/PreviewWindow.h"
#include "store/CallListModel.h"
#include "store/Maske.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"
#include "ui/Icons.h"
#include "ui/Twips.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>

using namespace orvan;

// Tests with a _data partner run once per row of its table. The modal about box is reached through
// withInfo(), the tests of the call list fill it through listOf().
class TestShellParts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void helpFilePath_data();
    void helpFilePath();
    void helpFileFormat();
    void helpFileErrors_data();
    void helpFileErrors();
    void shippedHelpFile();
    void helpWindow();
    void helpWindowMissingFile();
    void versionCaption_data();
    void versionCaption();
    void aboutBoxLayout();
    void aboutBoxCloses_data();
    void aboutBoxCloses();
    void aboutBoxCentredEveryTime();
    void printedHeadingTotals();
    void printedListAsShown();
    void previewExportsPdf();
    void pictures_data();
    void pictures();

private:
    // Runs the about box modally; check runs while it is shown, then close ends it.
    void withInfo(const std::function<void(app::Info&)>& check,
                  const std::function<void(app::Info&)>& close);
    // Replaced by init() before each test and each data row, which removes the previous folder
    // with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestShellParts::init()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
    // A failure here keeps the test function itself from running, so the tests need not check the
    // folder again.
    QVERIFY(m_dir->isValid());
}

void TestShellParts::helpFilePath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::newRow("folder") << "/opt/orvan-vuv"
                            << "/opt/orvan-vuv/ORVANVDV.HLP";
    // The root is a folder name and a separator at once: it must neither lose its slash nor gain a
    // second one.
    QTest::newRow("root folder") << "/"
                                 << "/ORVANVDV.HLP";
    QTest::newRow("ends in separator") << "/opt/orvan-vuv/"
                                       << "/opt/orvan-vuv/ORVANVDV.HLP";
    // Blanks and tabs are trimmed at both ends, not only in front.
    QTest::newRow("blanks around") << "  /opt/orvan-vuv \t"
                                   << "/opt/orvan-vuv/ORVANVDV.HLP";
}

void TestShellParts::helpFilePath()
{
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QCOMPARE(common::helpFilePathFor(folder), path);
}

void TestShellParts::helpFileFormat()
{
    // One sample for the whole format, with CRLF line ends: a comment, topics as "== id: title", a
    // paragraph over two lines, list items, a link as [[id|text]] and code in backticks. The <b>
    // is there to show that markup in the text is not passed through.
    const auto file = common::HelpFile::parse(QStringLiteral("# Kommentar\r\n"
                                                             "== inhalt: Inhalt & mehr\r\n"
                                                             "Erste Zeile\r\n"
                                                             "  zweite Zeile <b>kein Fett</b>.\r\n"
                                                             "\r\n"
                                                             "- Punkt [[port|Com-Port]]\r\n"
                                                             "  weiter im Punkt\r\n"
                                                             "- `Com2 Device=/dev/ttyUSB0`\r\n"
                                                             "== port: Com-Port\r\n"
                                                             "Zurück zum [[inhalt|Inhalt]].\r\n"));
    QVERIFY2(file, qPrintable(file.error()));
    QCOMPARE(file->topics().size(), 2);
    // The contents page is the first topic of the file.
    QCOMPARE(file->contents().id, QStringLiteral("inhalt"));
    // Compared as a whole, so the spacing counts too: continued lines are joined by a single blank
    // without their indent, the empty line ends the paragraph, and neighbouring items share one
    // list.
    QCOMPARE(file->contents().html,
             QStringLiteral("<h2>Inhalt &amp; mehr</h2>\n"
                            "<p>Erste Zeile zweite Zeile &lt;b&gt;kein Fett&lt;/b&gt;.</p>\n"
                            "<ul>\n<li>Punkt <a href=\"#port\">Com-Port</a> weiter im Punkt</li>\n"
                            "<li><code>Com2 Device=/dev/ttyUSB0</code></li>\n</ul>\n"));
    QCOMPARE(file->topic("port")->title, QStringLiteral("Com-Port"));
    // Targets are gathered over both topics in the order they occur: "port" is linked from the
    // first, "inhalt" from the second.
    QCOMPARE(file->linkTargets(), QStringList({"port", "inhalt"}));
    QVERIFY(!file->topic("fehlt"));
}

void TestShellParts::helpFileErrors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    // The second column is a fragment the message must contain, not the whole message. A file
    // needs at least one topic; comments do not count as one.
    QTest::newRow("empty") << ""
                           << "kein Thema";
    QTest::newRow("only comments") << "# nichts\n"
                                   << "kein Thema";
    QTest::newRow("text before the first topic") << "Hallo\n== a: A\n"
                                                 << "Zeile 1";
    QTest::newRow("topic without id") << "== : Titel\n"
                                      << "Zeile 1";
    QTest::newRow("topic without colon") << "== Titel\n"
                                         << "Zeile 1";
    QTest::newRow("same id twice") << "== a: A\n\n== a: B\n"
                                   << "Zeile 3";
}

void TestShellParts::helpFileErrors()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    const auto file = common::HelpFile::parse(text);
    QVERIFY(!file);
    QVERIFY2(file.error().contains(error), qPrintable(file.error()));
}

void TestShellParts::shippedHelpFile()
{
    // Reads the real help file from the program's folder, so it has to be in place there when the
    // test runs.
    const QString path = common::helpFilePathFor(common::programFolder());
    const auto file = common::HelpFile::read(path);
    QVERIFY2(file, qPrintable(path + u' ' + file.error()));
    // Every link leads somewhere, and the contents page reaches every topic.
    for (const QString& target : file->linkTargets())
        QVERIFY2(file->topic(target), qPrintable(target));
    // The first topic is the contents page itself and is skipped. The others must be linked from
    // it directly; a link by way of another topic is not enough. The pattern is the href form the
    // parser writes, so a change there must be followed here.
    for (const common::HelpTopic& topic : file->topics().mid(1))
        QVERIFY2(file->contents().html.contains(QStringLiteral("href=\"#") + topic.id + u'"'),
                 qPrintable(topic.id));
    // These ids are fixed by the test: renaming one of these topics in the help file has to be
    // matched here.
    for (const char* id :
         {"download", "uebernahme", "datenbanken", "berichte", "comport", "drucken", "anschluss",
          "usb", "exportieren", "altedatenbanken", "befehlszeile"})
        QVERIFY2(file->topic(QString::fromLatin1(id)), id);
    // Texts a user has to copy exactly, so rewording the topic must leave them intact.
    const QString usb = file->topic("usb")->html;
    for (const char* needed :
         {"Com2 Device=/dev/ttyUSB0", "[Startup]", "~/.config/Orvan 308 VUV.conf", "dialout"})
        QVERIFY2(usb.contains(QString::fromUtf8(needed)), needed);
    QVERIFY(file->topic("anschluss")->html.contains("9600 8N1"));
    QVERIFY(file->topic("befehlszeile")->html.contains("MAILTO"));
}

void TestShellParts::helpWindow()
{
    // The help window becomes a child of this widget, which is how findChild() gets at it;
    // isWindow() below shows that it is a top-level window all the same.
    QWidget owner;
    owner.show();
    const QString path = common::helpFilePathFor(common::programFolder());
    app::HelpWindowEngine engine;
    engine.WinHelp(&owner, path, app::HELP_CONTENTS, 0);
    auto* window = owner.findChild<app::HelpWindow*>();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->isWindow());
    QCOMPARE(window->currentTopic(), QStringLiteral("inhalt"));
    QVERIFY(window->browser()->toPlainText().contains("Inhalt"));

    // A link, then contents again: the same window comes back to the contents page.
    window->showTopic(QStringLiteral("usb"));
    QCOMPARE(window->currentTopic(), QStringLiteral("usb"));
    // Asking for the contents again must reuse the open window and leave the topic "usb", instead
    // of stacking a second window.
    engine.WinHelp(&owner, path, app::HELP_CONTENTS, 0);
    QCOMPARE(owner.findChildren<app::HelpWindow*>().size(), 1);
    QCOMPARE(window->currentTopic(), QStringLiteral("inhalt"));

    // The pointer turns null when the window is deleted, which may happen only once the event loop
    // runs; hence the retrying check. After this, window dangles and must not be used.
    QPointer<app::HelpWindow> gone = window;
    engine.WinHelp(&owner, path, app::HELP_QUIT, 0);
    QTRY_VERIFY(!gone);
    // HELP_QUIT without an open help window has nothing to close.
    engine.WinHelp(&owner, path, app::HELP_QUIT, 0);
    QVERIFY(owner.findChildren<app::HelpWindow*>().isEmpty());

    // Esc in the text closes the window.
    engine.WinHelp(&owner, path, app::HELP_CONTENTS, 0);
    gone = owner.findChild<app::HelpWindow*>();
    QVERIFY(gone);
    // The key goes to the text browser, not to the window, so Esc has to work from the child that
    // holds the focus. The window must be active before the focus can be set there.
    gone->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(gone));
    gone->browser()->setFocus();
    QTest::keyClick(gone->browser(), Qt::Key_Escape);
    QTRY_VERIFY(!gone);
}

void TestShellParts::helpWindowMissingFile()
{
    QWidget owner;
    app::HelpWindowEngine engine;
    // The folder is new and empty, so the file cannot exist yet. The window must open all the same
    // and name the full path it looked for.
    const QString path = m_dir->filePath(common::kHelpFileName);
    engine.WinHelp(&owner, path, app::HELP_CONTENTS, 0);
    auto* window = owner.findChild<app::HelpWindow*>();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->browser()->toPlainText().contains(path));
    QVERIFY(window->browser()->toPlainText().contains("fehlt"));
    // Once the file is there, the next call shows it.
    QVERIFY(QFile::copy(common::helpFilePathFor(common::programFolder()), path));
    // The same window is asked again without being closed, so the file has to be read anew on this
    // call; a remembered failure would leave the old message standing.
    engine.WinHelp(&owner, path, app::HELP_CONTENTS, 0);
    QCOMPARE(window->currentTopic(), QStringLiteral("inhalt"));
}

void TestShellParts::versionCaption_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("caption");
    // A blank follows each dot: 1, 0, 45 becomes "Version 1. 0. 45", with no padding of the
    // numbers.
    QTest::newRow("1.0.45") << 1 << 0 << 45 << "Version 1. 0. 45";
    QTest::newRow("2.10.3") << 2 << 10 << 3 << "Version 2. 10. 3";
    // The numbers come from the build, the caption is written out. A new program version therefore
    // needs a new caption here and in aboutBoxLayout().
    QTest::newRow("this program") << ORVAN_VERSION_MAJOR << ORVAN_VERSION_MINOR
                                  << ORVAN_VERSION_PATCH << "Version 1. 0. 45";
}

void TestShellParts::versionCaption()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, revision);
    QFETCH(QString, caption);
    QCOMPARE(app::versionCaption(major, minor, revision), caption);
}

// exec() blocks until the box closes, so the work is queued beforehand and runs inside the box's
// own event loop. A failed check inside the callback returns from the callback only; the box is
// still closed by the close action and the failure stays recorded.
void TestShellParts::withInfo(const std::function<void(app::Info&)>& check,
                              const std::function<void(app::Info&)>& close)
{
    QWidget owner;
    owner.show();
    bool checked = false;
    // A timer of 0 ms cannot fire before an event loop runs, which here is the one of exec(). By
    // then the box is the active modal widget. Should it not be found, the lambda returns early
    // and checked stays false.
    QTimer::singleShot(0, &owner, [&] {
        auto* info = qobject_cast<app::Info*>(QApplication::activeModalWidget());
        QVERIFY(info);
        QVERIFY(QTest::qWaitForWindowExposed(info));
        check(*info);
        checked = true;
        close(*info);
    });
    app::Info box(&owner);
    // Ends the box after five seconds if nothing else does, so that a close action without effect
    // fails the test instead of hanging it.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, &box, [&box] { box.done(QDialog::Rejected); });
    guard.start(5000);
    box.exec();
    // A single-shot timer is no longer active once it has fired.
    QVERIFY(guard.isActive()); // closed by the close action, not by the guard
    QVERIFY(checked);
}

void TestShellParts::aboutBoxLayout()
{
    withInfo(
        [](app::Info& info) {
            QCOMPARE(info.windowTitle(), QStringLiteral("Info über Orvan 308 VUV"));
            QVERIFY(info.isModal());
            QCOMPARE(info.size(), ui::twipsSize(5010, 1995));
            // Equal limits mean that the user cannot resize the box.
            QCOMPARE(info.minimumSize(), info.maximumSize());
            // The window type shares its bits with the hint flags, so it is masked out before
            // comparing.
            QCOMPARE(info.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
            QVERIFY(info.windowFlags() & Qt::WindowCloseButtonHint);
            QVERIFY(!(info.windowFlags() &
                      (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
            QCOMPARE(info.Version()->text(), QStringLiteral("Version 1. 0. 45"));
            QCOMPARE(info.Version()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
            QCOMPARE(info.cmd_OK()->text(), QStringLiteral("&Ok"));
            QVERIFY(info.cmd_OK()->isDefault());
            auto* image = info.findChild<QLabel*>("Image");
            QCOMPARE(image->pixmap().size(), QSize(48, 48));
            // The picture is stretched to its label, whose size in the table below is given in
            // twips and need not come to 48 pixels on every screen.
            QVERIFY(image->hasScaledContents());

            // Expected place of a widget, found by its object name. The rectangle is in twips and
            // is converted as the box's own size is above. Without a text, only place and
            // visibility are checked.
            struct Place
            {
                const char* name;
                QRect twips;
                const char* text;
            };
            const Place places[] = {
                {"Image", {420, 120, 720, 720}, nullptr},
                {"Version", {60, 1080, 1455, 255}, nullptr},
                {"cmd_OK", {180, 1500, 1215, 315}, nullptr},
                {"Label(0)", {1800, 120, 3075, 255}, "Verbindungs-Daten-Verwaltung"},
                {"Label(1)", {1980, 420, 2715, 255}, "für die ISDN-TK-Anlage Orvan 308"},
                {"Label(7)", {1980, 720, 495, 195}, "Autor:"},
                {"Label(2)", {2700, 720, 1515, 195}, nullptr},
                {"Label(4)", {2700, 900, 1515, 195}, nullptr},
                {"Label(6)", {2700, 1080, 1515, 195}, nullptr},
                {"Label(8)", {1980, 1320, 495, 195}, "E-Mail:"},
                {"Label(9)", {1980, 1500, 615, 195}, "Fido-net:"},
                {"Label(10)", {2700, 1500, 1875, 195}, nullptr},
                {"Label(3)", {1980, 1680, 615, 195}, "Internet:"},
                {"Label(5)", {2700, 1680, 2115, 195}, nullptr},
            };
            for (const Place& p : places) {
                QWidget* w = info.findChild<QWidget*>(p.name);
                QVERIFY2(w && w->isVisible(), p.name);
                QVERIFY2(w->geometry() == ui::twipsRect(p.twips.x(), p.twips.y(), p.twips.width(),
                                                        p.twips.height()),
                         p.name);
                if (p.text)
                    QCOMPARE(qobject_cast<QLabel*>(w)->text(), QString::fromUtf8(p.text));
            }
            // The line is checked by its centre and its two ends, which leaves the width of its
            // widget free.
            const QRect line = info.findChild<QWidget*>("Line1")->geometry();
            QCOMPARE(line.left() + line.width() / 2, ui::toPixels(1620));
            QCOMPARE(line.top(), ui::toPixels(60));
            // QRect::bottom() is the last row inside the rectangle: from 4 with a height of 124 it
            // gives 127, and the edge is at 128.
            QCOMPARE(line.bottom() + 1, ui::toPixels(1920));
            // Every text fits its label, the heading in a larger size than the rest.
            for (int i = 0; i <= 10; ++i)
                QVERIFY2(
                    QFontMetrics(info.Label(i)->font()).horizontalAdvance(info.Label(i)->text()) <=
                        info.Label(i)->width(),
                    qPrintable(info.Label(i)->text()));
            QVERIFY(info.Label(0)->font().pointSizeF() > info.Label(1)->font().pointSizeF());
        },
        [](app::Info& info) { info.cmd_OK()->click(); });
}

void TestShellParts::aboutBoxCloses_data()
{
    // The number selects the branch in aboutBoxCloses(): 0 and 1 send a key to the box itself, 2
    // closes it like the title bar does.
    QTest::addColumn<int>("how");
    QTest::newRow("Enter") << 0;
    QTest::newRow("Esc") << 1;
    QTest::newRow("title bar close") << 2;
}

void TestShellParts::aboutBoxCloses()
{
    QFETCH(int, how);
    // Nothing to check while it is shown; the test passes if the box ends before the guard in
    // withInfo() does it.
    withInfo([](app::Info&) {},
             [how](app::Info& info) {
                 if (how == 0)
                     QTest::keyClick(&info, Qt::Key_Return);
                 else if (how == 1)
                     QTest::keyClick(&info, Qt::Key_Escape);
                 else
                     info.close();
             });
}

void TestShellParts::aboutBoxCentredEveryTime()
{
    // The whole screen counts, not the area left free by panels, and the outer size with the
    // frame: a frame 334 wide on a screen of 1024 starts at 345.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Each round makes a new box. If the place of the first one were remembered, the second would
    // come up at 3,5.
    for (int showing = 1; showing <= 2; ++showing)
        withInfo(
            [&](app::Info& info) {
                const QSize outer = info.frameGeometry().size();
                QCOMPARE(info.frameGeometry().topLeft(),
                         QPoint((screen.width() - outer.width()) / 2,
                                (screen.height() - outer.height()) / 2));
                info.move(3, 5); // the user moves it; the next showing is centred again
            },
            [](app::Info& info) { info.accept(); });
}

namespace {
// Opens the database and fills the caller's list from it. The name is set before Refresh(), which
// opens what it names. Null means that either step failed, so callers check the result before
// using the list.
std::unique_ptr<store::Maske> listOf(const QString& file, store::CallListModel& list)
{
    auto maske = std::make_unique<store::Maske>(file);
    maske->Data.DatabaseName = file;
    if (!maske->Data.Refresh() || !list.load(*maske))
        return nullptr;
    return maske;
}
} // namespace

void TestShellParts::printedHeadingTotals()
{
    // Units beyond a 16-bit sum, and amounts whose two-decimal forms do not add up to the sum.
    const QString file = test::makeCallDatabase(
        m_dir->filePath("summen.mdb"),
        {
            {"24.12.97", "08:15", "00:03:20", "3", "0891", "12", "1,44"},
            {"24.12.97", "09:15", "00:03:20", "3", "0892", "30000", "0,0050"},
            {"25.12.97", "10:15", "00:03:20", "4", "0893", "30000", "0,0050"},
        });
    store::CallListModel list;
    auto maske = listOf(file, list);
    QVERIFY(maske);
    // 12 + 30000 + 30000 units are 60012, beyond a signed 16-bit number, shown with a dot for the
    // thousands. The amounts are added first and rounded last: 1,44 + 0,0050 + 0,0050 is 1,45,
    // while rounding each amount up first would give 1,46.
    QCOMPARE(app::callListHeading(list, file),
             QStringList({"Orvan 308 VUV – Alle Verbindungen", "Datenbank: " + file,
                          "3 Verbindungen, 60.012 Einheiten, Betrag 1,45"}));
    // A list that was never loaded still gets its line of totals, with zeros.
    store::CallListModel empty;
    QCOMPARE(app::callListHeading(empty, file).last(),
             QStringLiteral("0 Verbindungen, 0 Einheiten, Betrag 0,00"));
}

void TestShellParts::printedListAsShown()
{
    // The printed pages are checked through the text this tool extracts from the PDF, so without
    // it the test is skipped, not failed.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        QSKIP("pdftotext is not installed");
    std::vector<store::CallTexts> rows;
    // Call i has i units and the number 08 followed by i in four digits, so 7 gives 080007. The
    // equal length keeps one number from being found inside another, which the counting below
    // relies on.
    for (int i = 1; i <= 150; ++i)
        rows.push_back({"01.02.98", "08:15", "00:01:00", "1",
                        QStringLiteral("08%1").arg(i, 4, 10, QChar(u'0')), QString::number(i),
                        "0,12"});
    const QString file = test::makeCallDatabase(m_dir->filePath("liste.mdb"), rows);
    store::CallListModel list;
    auto maske = listOf(file, list);
    QVERIFY(maske);
    // The reverse of the order the rows were written in, so a printout that ignored the sorting of
    // the list would be noticed.
    list.sort(store::Einheiten, Qt::DescendingOrder);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_dir->filePath("liste.pdf"));
    QVERIFY(app::printCallList(printer, list, file));

    QProcess run;
    // The option keeps the columns side by side as on the page; the final "-" sends the text to
    // standard output.
    run.start(pdftotext,
              {QStringLiteral("-layout"), m_dir->filePath("liste.pdf"), QStringLiteral("-")});
    QVERIFY(run.waitForFinished(30000));
    const QString text = QString::fromUtf8(run.readAllStandardOutput());
    QVERIFY(text.contains("Alle Verbindungen"));
    // The units 1 to 150 add up to 150 * 151 / 2 = 11325, and 150 times 0,12 is 18,00.
    QVERIFY(text.contains("150 Verbindungen, 11.325 Einheiten, Betrag 18,00"));
    // pdftotext ends each page with a form feed, so their count is the number of pages.
    const int pages = int(text.count(u'\f'));
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    // Both markers are filled with the same number, so this looks for the foot of the last page,
    // such as "Seite 3 von 3".
    QVERIFY(text.contains(QStringLiteral("Seite %1 von %1").arg(pages)));
    // The column heading must be repeated on each page; once in the whole printout would not do.
    QCOMPARE(int(text.count(QStringLiteral("Rufnummer"))), pages);
    // Every call once, in the order shown: 0150 first, 0001 last.
    qsizetype at = -1;
    for (int i = 150; i >= 1; --i) {
        const QString number = QStringLiteral("08%1").arg(i, 4, 10, QChar(u'0'));
        const qsizetype next = text.indexOf(number);
        // Positions must rise strictly. A number that is missing gives -1, which fails even in the
        // first round, where at is -1 as well.
        QVERIFY2(next > at, qPrintable(number));
        QCOMPARE(int(text.count(number)), 1);
        at = next;
    }

    // A printer that cannot be painted on is a failure, not silence.
    QPrinter nowhere(QPrinter::HighResolution);
    nowhere.setOutputFormat(QPrinter::PdfFormat);
    nowhere.setOutputFileName(m_dir->filePath("fehlt/liste.pdf"));
    QVERIFY(!app::printCallList(nowhere, list, file));
}

void TestShellParts::previewExportsPdf()
{
    const QString file =
        test::makeCallDatabase(m_dir->filePath("vorschau.mdb"),
                               {
                                   {"24.12.97", "08:15", "00:03:20", "3", "0891", "12", "1,44"},
                               });
    store::CallListModel list;
    auto maske = listOf(file, list);
    QVERIFY(maske);
    test::ScriptedPrompter prompter;
    // One path for each of the two exports below, used in this order: the first can be written,
    // the second cannot.
    prompter.filePaths = {m_dir->filePath("liste.pdf"), m_dir->filePath("fehlt/liste.pdf")};
    QWidget owner;
    owner.show();
    // The list's preview is the reports' preview window, owned by the main window.
    QPrinter printer(QPrinter::HighResolution);
    // A guarded pointer, because the preview deletes itself after being closed, which is waited
    // for below.
    QPointer<reports::PreviewWindow> preview =
        app::showCallListPreview(&owner, prompter, printer, list, file);
    QVERIFY(preview);
    QCOMPARE(preview->parentWidget(), &owner);
    auto* pdfAction = preview->findChild<QAction*>("pdf");
    QVERIFY(pdfAction);
    // Print and PDF are buttons of their own, not folded into the bar's overflow menu.
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    auto* bar = preview->findChild<QToolBar*>();
    QVERIFY(bar);
    for (const char* name : {"print", "pdf"}) {
        // An action pushed into the overflow menu has its button hidden or outside the bar. The
        // button's geometry is relative to the bar, so it can be compared with the bar's own
        // rectangle.
        QWidget* button = bar->widgetForAction(preview->findChild<QAction*>(name));
        QVERIFY2(button && button->isVisible() && bar->rect().contains(button->geometry()), name);
    }
    pdfAction->trigger();
    // The preview stays usable after an export, so the same action can be run twice.
    pdfAction->trigger(); // into a folder that does not exist
    preview->close();
    QTRY_VERIFY(preview.isNull());
    QCOMPARE(prompter.count("save"), 2);
    QCOMPARE(prompter.asked.first().dialog.Filter, QStringLiteral("PDF-Datei (*.pdf)|*.pdf"));
    QFile pdf(m_dir->filePath("liste.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // The five bytes a PDF file begins with, so an empty or broken file at this path does not
    // pass.
    QVERIFY(pdf.read(5) == "%PDF-");
    // The failed export says so.
    QCOMPARE(prompter.count("message"), 1);
    QCOMPARE(prompter.asked.last().title, QStringLiteral("Fehler"));
    QVERIFY(prompter.asked.last().text.contains(m_dir->filePath("fehlt/liste.pdf")));
}

void TestShellParts::pictures_data()
{
    QTest::addColumn<QString>("name");
    // Length of an edge in pixels; the pictures are square. The toolbar pictures image1 to image10
    // are stored at 32, the others at the size in their name.
    QTest::addColumn<int>("size");
    for (int i = 1; i <= 10; ++i)
        QTest::newRow(qPrintable(QStringLiteral("image%1").arg(i)))
            << QStringLiteral("image%1").arg(i) << 32;
    QTest::newRow("program16") << "program16" << 16;
    QTest::newRow("program32") << "program32" << 32;
    QTest::newRow("dialog16") << "dialog16" << 16;
    QTest::newRow("dialog32") << "dialog32" << 32;
    QTest::newRow("logo48") << "logo48" << 48;
}

void TestShellParts::pictures()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    const QImage stored(QStringLiteral(":/icons/") + name + QStringLiteral(".xpm"));
    QCOMPARE(stored.size(), QSize(size, size));
    // A set keeps each colour once, so its size is the number of colours the picture uses.
    QSet<QRgb> colours;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            colours.insert(stored.pixel(x, y));
    QVERIFY2(colours.size() <= 16, qPrintable(QString::number(colours.size())));
    // The light grey background is the mask colour: transparent once loaded.
    QVERIFY(colours.contains(qRgb(192, 192, 192)));
    const QImage masked = ui::maskedPicture(name);
    // The upper left corner has to be background in each of the pictures.
    QCOMPARE(qAlpha(masked.pixel(0, 0)), 0);
    // The corner alone would also pass if the mask had wiped out the whole picture, so more than
    // an eighth must stay fully opaque: at 32 x 32, more than 128 of the 1024 pixels.
    int opaque = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            opaque += qAlpha(masked.pixel(x, y)) == 255;
    QVERIFY(opaque > size * size / 8);

    // What follows "image" is the number of the button, so "image7" asks for 7. The icon is
    // offered at 16 pixels although the picture is stored at 32.
    if (name.startsWith(QStringLiteral("image")))
        QCOMPARE(ui::toolbarImage(name.mid(5).toInt()).availableSizes(),
                 QList<QSize>{QSize(16, 16)});
    // From here on nothing depends on the row; these checks simply repeat with each picture.
    QCOMPARE(ui::programIcon().availableSizes(), QList<QSize>({QSize(16, 16), QSize(32, 32)}));
    QVERIFY(!ui::dialogIcon().isNull());
    // One past the last toolbar picture: an unknown number gives an empty icon.
    QVERIFY(ui::toolbarImage(11).isNull());
}

// Provides the main function with the application object the widgets need. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestShellParts)
#include "tst_shellparts.moc"
