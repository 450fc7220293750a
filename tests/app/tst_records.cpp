/*
 * Drives the main window through its menu with scripted answers, against a small call database in
 * a temporary folder. Each test writes the database, loads the window, queues the answer and the
 * dialog handler, and then triggers the menu item, so both are in place when the dialog and the
 * question come up. Results are read from the call list, from the questions the prompter recorded
 * and from the database or the dialog.
 */
#include "app/AufbewahrungDialog.h"
#include "app/Help.h"
#include "app/Main.h"
#include "app/ProtokollDialog.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "store/CallListModel.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WhenShown.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace orvan;
using app::Main;

namespace {

// The main window takes its help engine by reference; this one does nothing, so no help window can
// open during the tests.
struct NoHelp : app::HelpEngine
{
    void WinHelp(QWidget*, const QString&, app::HelpCommand, std::uintptr_t) override {}
};

} // namespace

// The retention period and the change log in the main window.
class TestRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void periodSetInTheWindowDeletesAfterAsking();
    void logWindowShowsWhereTheChainBreaks();

private:
    // Call it before Form_Load(): the window is given no path and finds the file through the
    // last-file setting written here.
    QString database();
    std::unique_ptr<QTemporaryDir> m_dir;
    NoHelp m_help;
    QPrinter m_printer;
};

void TestRecords::init()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
}

QString TestRecords::database()
{
    // Today's call lies inside whatever period is set; the two of March 2020 are past both the 12
    // and the 6 months used below.
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yy"));
    const QString file = test::makeCallDatabase(
        m_dir->filePath("calls.mdb"), {{"02.03.20", "10:00", "00:01:00", "1", "0301", "1", "0,12"},
                                       {"03.03.20", "10:00", "00:01:00", "2", "0302", "1", "0,12"},
                                       {today, "09:00", "00:04:00", "1", "0304", "4", "0,48"}});
    common::Settings::write(common::kLastFileKey, file);
    return file;
}

void TestRecords::periodSetInTheWindowDeletesAfterAsking()
{
    const QString db = database();
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    QCOMPARE(main.callList().rowCount(), 3);

    // Set to 12 months, and the question answered No: the period is kept, nothing deleted.
    const auto setMonths = [&](int months) {
        // Registered before the trigger, since the dialog comes up during it.
        test::whenShown<app::AufbewahrungDialog>([months](app::AufbewahrungDialog* dialog) {
            dialog->monthsBox()->setValue(months);
            dialog->accept();
        });
        main.menuItem("mnu_Aufbewahrung")->trigger();
    };
    prompter.answers = {ui::Answer::No};
    setMonths(12);
    QCOMPARE(prompter.count("message"), 1);
    const QString question = prompter.asked.back().text;
    // The 2 are the calls of March 2020; today's call is not counted.
    QVERIFY2(question.contains("12 Monate") && question.contains("2 Verbindungen vor dem") &&
                 question.contains("Jetzt löschen?"),
             qPrintable(question));
    QCOMPARE(prompter.asked.back().defaultAnswer, ui::Answer::No);
    QCOMPARE(main.callList().rowCount(), 3);

    // At the next start it asks again; Yes deletes the old calls and the list shows the rest.
    prompter.answers = {ui::Answer::Yes};
    // Stands in for a restart. The second question shows that No declined the deletion but kept
    // the period.
    main.recoverDownloads();
    QCOMPARE(prompter.count("message"), 2);
    QCOMPARE(main.callList().rowCount(), 1);
    // The deleted calls live on as monthly sums; summing over the table holds however the months
    // are split into rows.
    QCOMPARE(test::querySql(db, "SELECT sum(Verbindungen) FROM Monatssummen"), QStringList{"2"});
    // Nothing left past the period: no question.
    main.recoverDownloads();
    QCOMPARE(prompter.count("message"), 2);
}

void TestRecords::logWindowShowsWhereTheChainBreaks()
{
    const QString db = database();
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    prompter.answers = {ui::Answer::Yes};
    test::whenShown<app::AufbewahrungDialog>([](app::AufbewahrungDialog* dialog) {
        dialog->monthsBox()->setValue(6);
        dialog->accept();
    });
    main.menuItem("mnu_Aufbewahrung")->trigger();

    // Copies the values out while the dialog is open. Rows start at -1, so a dialog that never
    // appeared cannot pass for an empty log.
    const auto shownCheck = [&] {
        QString check;
        int rows = -1;
        test::whenShown<app::ProtokollDialog>([&](app::ProtokollDialog* dialog) {
            check = dialog->checkLabel()->text();
            rows = dialog->table()->model()->rowCount();
            dialog->reject();
        });
        main.menuItem("mnu_Protokoll")->trigger();
        return std::make_pair(rows, check);
    };
    auto [rows, check] = shownCheck();
    QCOMPARE(rows, 2); // the period set, the deletion
    QCOMPARE(check, QStringLiteral("Protokoll geprüft: unverändert (2 Einträge)"));

    // Changes the first entry behind the program's back: the row count stays 2, but the check must
    // name entry 1.
    test::execSql(db, "UPDATE Protokoll SET Angaben = '1 Monat' WHERE Nr = 1");
    std::tie(rows, check) = shownCheck();
    QCOMPARE(rows, 2);
    QVERIFY2(check.startsWith("Protokoll geprüft: verändert ab Eintrag 1."), qPrintable(check));
}

QTEST_MAIN(TestRecords)
#include "tst_records.moc"
