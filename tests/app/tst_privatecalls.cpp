// Private calls in the main window: the key that marks the selected calls and takes the mark
// off, and the dialog of protected numbers and the private-call prefix.
#include "app/Help.h"
#include "app/Main.h"
#include "common/Settings.h"
#include "names/widgets/ProtectedNumbersDialog.h"
#include "store/CallListModel.h"
#include "store/Maske.h"
#include "store/Privacy.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WhenShown.h"
#include "ui/CallListView.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace orvan;

namespace {

struct NoHelp : app::HelpEngine
{
    void WinHelp(QWidget*, const QString&, app::HelpCommand, std::uintptr_t) override {}
};

const std::vector<store::CallTexts> kCalls{
    {"02.01.27", "08:15", "00:03:20", "1", "0301234567", "9", "1,08"},
    {"02.01.27", "09:00", "00:00:20", "2", "0302345678", "10", "1,20"},
    {"02.01.27", "10:30", "00:10:00", "3", "0303456789", "100", "12,00"},
};

QStringList shownNumbers(app::Main& main)
{
    QStringList numbers;
    const store::CallListModel& calls = main.callList();
    for (int r = 0; r < calls.rowCount(); ++r)
        numbers << calls.text(r, store::Rufnummer);
    return numbers;
}

} // namespace

class TestPrivateCalls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        test::resetUserFolders();
        m_dir.emplace();
        m_db = test::makeCallDatabase(m_dir->filePath(QStringLiteral("Data.mdb")), kCalls);
        common::Settings::write(common::kLastFileKey, m_db);
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    void keyMarksTheSelectedCallsAndTakesTheMarkOff();
    void protectedNumbersAndPrefixAreKeptInTheDatabase();

private:
    std::optional<QTemporaryDir> m_dir;
    QString m_db;
    NoHelp m_help;
    QPrinter m_printer{QPrinter::HighResolution};
};

void TestPrivateCalls::keyMarksTheSelectedCallsAndTakesTheMarkOff()
{
    test::ScriptedPrompter prompter;
    app::Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    ui::CallListView* list = main.lst_AlleVerb();
    list->setFocus();
    list->selectRow(0);
    list->selectionModel()->select(list->model()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(list, Qt::Key_F8);
    QCOMPARE(shownNumbers(main), (QStringList{"0301234xxx", "0302345678", "0303456xxx"}));
    QCOMPARE(test::querySql(m_db, QStringLiteral("SELECT sum(Anzahl) FROM Privatmarken")),
             QStringList{"2"});
    // In the context menu too; with every selected call private, the key takes the marks off.
    QAction* privat = list->findChild<QAction*>(QStringLiteral("Privat"));
    QVERIFY(privat && list->actions().contains(privat));
    privat->trigger();
    QCOMPARE(shownNumbers(main), (QStringList{"0301234567", "0302345678", "0303456789"}));
    QCOMPARE(test::querySql(m_db, QStringLiteral("SELECT count(*) FROM Privatmarken")),
             QStringList{"0"});
    QVERIFY(prompter.asked.isEmpty());
}

void TestPrivateCalls::protectedNumbersAndPrefixAreKeptInTheDatabase()
{
    test::ScriptedPrompter prompter;
    store::Maske maske(m_db);
    QVERIFY_OK(maske.load());
    bool shown = false;
    test::whenShown<names::GeschuetzteRufnummern>([&](names::GeschuetzteRufnummern* dialog) {
        shown = true;
        dialog->txt_Rufnummer()->setText(QStringLiteral("0800 111"));
        dialog->cmd_Hinzufuegen_Click();
        dialog->txt_Rufnummer()->setText(QStringLiteral("0302"));
        dialog->cmd_Hinzufuegen_Click();
        dialog->txt_Privatvorwahl()->setText(QStringLiteral("*7"));
        dialog->findChild<QPushButton*>(QStringLiteral("cmd_OK"))->click();
    });
    QVERIFY(names::editProtectedNumbers(nullptr, maske.Data, prompter));
    QVERIFY(shown);
    auto numbers = store::readProtectedNumbers(maske.Data);
    QVERIFY_OK(numbers);
    QCOMPARE(numbers->numbers(), (QStringList{"0302", "0800111"}));
    auto prefix = store::readSetting(maske.Data, store::kPrivatePrefixSetting);
    QVERIFY_OK(prefix);
    QCOMPARE(*prefix, QStringLiteral("*7"));

    // A bad prefix is refused and keeps the dialog open.
    test::whenShown<names::GeschuetzteRufnummern>([&](names::GeschuetzteRufnummern* dialog) {
        QCOMPARE(dialog->lst_Geschuetzt()->count(), 2);
        dialog->txt_Privatvorwahl()->setText(QStringLiteral("7a"));
        dialog->cmd_OK_Click();
        QVERIFY(dialog->isVisible());
        dialog->reject();
    });
    QVERIFY(!names::editProtectedNumbers(nullptr, maske.Data, prompter));
    QCOMPARE(prompter.asked.size(), 1);
}

QTEST_MAIN(TestPrivateCalls)
#include "tst_privatecalls.moc"
