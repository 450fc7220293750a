// Every window fits a small screen (1024 x 600, from small-screen.json) at the default font and
// at one and a half times it: no window reaches beyond the screen's free area, a remembered
// place is fitted onto it, and the statistics, taller than the screen, scroll.
#include "app/Help.h"
#include "app/Info.h"
#include "app/Main.h"
#include "app/SchnittstellenDialog.h"
#include "common/Settings.h"
#include "download/core/Com.h"
#include "download/core/NewCallsModel.h"
#include "download/widgets/AktuelleVerb.h"
#include "download/widgets/Download.h"
#include "names/widgets/NamesDialogs.h"
#include "reports/widgets/PeriodDialogs.h"
#include "reports/widgets/StatisticsWindow.h"
#include "store/Maske.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WhenShown.h"
#include "ui/CallListView.h"
#include "ui/WindowMemory.h"

#include <QApplication>
#include <QDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;

namespace {

const std::vector<store::CallTexts> kCalls{
    {"24.12.97", "10:00", "00:01:00", "3", "08912345", "1", "1,20"},
    {"27.12.97", "11:30", "00:12:00", "8", "0301234567", "7", "8,40"},
};

// Why a shown window does not fit the free area of its screen; empty when it does.
QString misfit(const QWidget* window)
{
    const QRect area = window->screen()->availableGeometry();
    const QRect outer = window->frameGeometry();
    if (!area.contains(outer) || window->minimumWidth() > area.width() ||
        window->minimumHeight() > area.height())
        return QStringLiteral("%1: %2,%3 %4 x %5 (least %6 x %7) on %8 x %9")
            .arg(window->objectName())
            .arg(outer.x())
            .arg(outer.y())
            .arg(outer.width())
            .arg(outer.height())
            .arg(window->minimumWidth())
            .arg(window->minimumHeight())
            .arg(area.width())
            .arg(area.height());
    return {};
}

void screenshot(QWidget* window, const QString& name)
{
    if (const QString folder = qEnvironmentVariable("ORVAN_SCREENSHOTS"); !folder.isEmpty())
        window->grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

} // namespace

class TestScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void windowsFitTheScreen_data();
    void windowsFitTheScreen();

private:
    // Shows window, waits for it and notes it when it does not fit.
    void check(QWidget* window);

    QFont m_defaultFont;
    QStringList m_misfits;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestScreens::initTestCase()
{
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1024, 600));
    m_defaultFont = QApplication::font();
    ui::keepWindowsOnScreen();
}

void TestScreens::init()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
    m_misfits.clear();
}

void TestScreens::cleanup()
{
    QApplication::setFont(m_defaultFont);
}

void TestScreens::check(QWidget* window)
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::qWait(20);
    if (const QString fault = misfit(window); !fault.isEmpty())
        m_misfits << fault;
}

void TestScreens::windowsFitTheScreen_data()
{
    QTest::addColumn<double>("fontFactor");
    QTest::newRow("default font") << 1.0;
    QTest::newRow("1.5 x default font") << 1.5;
}

void TestScreens::windowsFitTheScreen()
{
    QFETCH(double, fontFactor);
    QFont font = m_defaultFont;
    font.setPointSizeF(m_defaultFont.pointSizeF() * fontFactor);
    QApplication::setFont(font);
    const QString tag = fontFactor > 1 ? QStringLiteral("-15") : QStringLiteral("-10");

    const QString file = test::makeCallDatabase(m_dir->filePath("calls.mdb"), kCalls);
    common::Settings::write(common::kLastFileKey, file);
    // Remembered from a larger screen: larger than this one, and partly left of it.
    common::Settings::write(QStringLiteral("Main Geometry"), QStringLiteral("-40,30,1650,1050"));
    test::ScriptedPrompter prompter;
    app::HelpWindowEngine help;
    QPrinter printer(QPrinter::HighResolution);
    app::Main main(prompter, help, printer);
    QVERIFY(main.Form_Load(false));
    check(&main);
    screenshot(&main, QStringLiteral("main") + tag);
    QVERIFY(main.width() > 900); // fitted, not shrunk to its least size
    // The list shows every column up to "Betrag" without scrolling sideways.
    QTRY_COMPARE(main.lst_AlleVerb()->horizontalScrollBar()->maximum(), 0);

    QString dialogMisfit = QStringLiteral("not shown");
    test::whenShown<QDialog>([&](QDialog* dialog) {
        dialogMisfit = misfit(dialog);
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    main.menuItem(QStringLiteral("mnu_Statistik"))->trigger();
    QVERIFY2(dialogMisfit.isEmpty(), qPrintable(dialogMisfit));
    auto* statistics = main.findChild<reports::StatisticsWindow*>();
    QVERIFY(statistics);
    check(statistics);
    // Choosing an extension lists its numbers on the second page.
    QVERIFY(statistics->cbo_Nebenstelle());
    statistics->showNumbersOf(1);
    QCOMPARE(statistics->statistics().numbersExtension, 1);
    screenshot(statistics, QStringLiteral("statistik") + tag);
    // The page takes the window's width and scrolls down to its foot.
    auto* scroll = statistics->findChild<QScrollArea*>();
    QVERIFY(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    QVERIFY2(bar->maximum() > 0, qPrintable(QString::number(scroll->widget()->height())));
    QCOMPARE(scroll->widget()->width(), scroll->viewport()->width());
    QCOMPARE(scroll->widget()->height(), scroll->viewport()->height() + bar->maximum());
    bar->setValue(bar->maximum());
    screenshot(statistics, QStringLiteral("statistik-unten") + tag);
    statistics->close();

    std::vector<download::JournalCall> calls{{1, kCalls[0]}, {2, kCalls[1]}};
    download::AktuelleVerb review(*main.maske(), prompter, m_dir->filePath("journal"), calls);
    check(&review);
    download::Com com;
    download::NewCallsModel none;
    download::Download progress(com, none, prompter);
    check(&progress);
    const auto launch = [](const reports::PeriodChoice&) { return Status{}; };
    reports::Übersicht overview(main.callList(), prompter, launch);
    check(&overview);
    reports::Bericht report(main.callList(), prompter, launch);
    check(&report);
    app::Info info;
    check(&info);
    app::SchnittstellenDialog ports(&main);
    check(&ports);
    screenshot(&ports, QStringLiteral("schnittstellen") + tag);
    auto* helpWindow = new app::HelpWindow(&main);
    check(helpWindow);
    names::Nebenstellen extensions({}, prompter,
                                   [](const names::ExtensionSettings&) { return Status{}; });
    check(&extensions);
    QVERIFY2(m_misfits.isEmpty(), qPrintable(m_misfits.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
