/*
 * Drives the main window and its dialogs for extension names, phone book, number shortening and
 * statistics, and checks the list, the database and the exported files. A test makes a database,
 * opens the main window on it through the stored last file, and registers a callback that works
 * the dialog once it is shown. Triggering the menu item then runs the dialog to its end, so
 * results can be checked on the next line. Questions, messages and file choices go to a scripted
 * prompter, whose answers must be set before the action that asks for them.
 */
#include "app/Help.h"
#include "app/Main.h"
#include "common/Settings.h"
#include "names/widgets/NamesDialogs.h"
#include "reports/widgets/StatisticsWindow.h"
#include "store/Names.h"
#include "store/Sqlite.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WhenShown.h"
#include "ui/CallListView.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace orvan;
using app::Main;

namespace {

// Stands in for the help system that the main window needs, and opens nothing.
struct NoHelp : app::HelpEngine
{
    void WinHelp(QWidget*, const QString&, app::HelpCommand, std::uintptr_t) override {}
};

// The cells follow the list's columns: date, time, duration, extension, number, units, amount. The
// tests rely on these values: extension 3 gets a name, the numbers have 10 and 8 digits, and the
// amounts add up to 1,92.
const std::vector<store::CallTexts> kCalls{
    {"24.12.97", "08:15", "00:03:20", "3", "0891234567", "12", "1,44"},
    {"27.12.97", "09:00", "00:01:00", "1", "00431234", "4", "0,48"},
};

// With ORVAN_SCREENSHOTS set to a folder, the windows are saved there to be looked at.
void screenshot(QWidget* window, const char* name)
{
    if (const QString folder = qEnvironmentVariable("ORVAN_SCREENSHOTS"); !folder.isEmpty())
        window->grab().save(folder + u'/' + QLatin1String(name) + QStringLiteral(".png"));
}

// Returns the headings from left to right as the user sees them, leaving out hidden columns.
QStringList shownColumns(const QTableView* list)
{
    QStringList headings;
    const QHeaderView* header = list->horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
        // The loop counts positions on screen, while hiding and heading texts go by the model's
        // own column number, so each position is translated first.
        const int logical = header->logicalIndex(v);
        if (!header->isSectionHidden(logical))
            headings << list->model()->headerData(logical, Qt::Horizontal).toString();
    }
    return headings;
}

// Types into a cell through the model, without opening an editor. A cell that refuses the text
// ends the whole run, because the checks after it would test something else.
void setCell(QTableView* table, int row, int column, const QString& text)
{
    QAbstractItemModel* rows = table->model();
    if (!rows->setData(rows->index(row, column), text))
        qFatal("row %d, column %d cannot be typed into", row, column);
}

} // namespace

// The private slots are the tests, with init run before each; openMain and path are ordinary
// members, so Qt Test does not call them.
class TestNamesDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void extensionNamesShowInTheList();
    void readOnlyDatabaseKeepsTheDialogOpen();
    void phoneBookEditImportExport();
    void shortenedOnScreenOnlyWhenChosen();
    void unreadableShorteningShortensAllAndSaysSoOnce();
    void exportThroughALinkAsksAboutItsTarget();
    void statisticsWindowPrintsAndExports();
    void savedFilesFollowTheUmaskAndTheLastFolder();

private:
    std::unique_ptr<Main> openMain(const QString& file);
    QString path(const QString& name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared by the window and the test: the test puts answers in and reads back what was asked.
    test::ScriptedPrompter m_prompter;
    NoHelp m_help;
    QPrinter m_printer{QPrinter::HighResolution};
};

void TestNamesDialogs::init()
{
    test::resetUserFolders();
    // Replacing the pointer destroys the previous folder object and with it that test's files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The test object lives through all tests, so old answers and recorded messages would
    // otherwise count in the next one.
    m_prompter = test::ScriptedPrompter();
}

// Opens the main window on the given database, as a new start of the program would. The caller
// owns the window; a load that fails ends the run.
std::unique_ptr<Main> TestNamesDialogs::openMain(const QString& file)
{
    // Must come before Form_Load, which finds the database through this setting.
    common::Settings::write(common::kLastFileKey, file);
    auto main = std::make_unique<Main>(m_prompter, m_help, m_printer);
    if (!main->Form_Load(false))
        qFatal("the main window did not load");
    return main;
}

void TestNamesDialogs::extensionNamesShowInTheList()
{
    const QString file = test::makeCallDatabase(path("calls.mdb"), kCalls);
    auto main = openMain(file);
    // While no extension has a name, the list leaves out the column for it.
    QCOMPARE(shownColumns(main->lst_AlleVerb()),
             QStringList({"Datum", "Uhrzeit", "Dauer", "Tln", "Rufnummer", "Einheiten", "Betrag"}));

    // The callback has to be registered before the menu item is triggered, because trigger() comes
    // back only once the dialog is closed.
    test::whenShown<names::Nebenstellen>([](names::Nebenstellen* dialog) {
        QCOMPARE(dialog->txt_Name(3)->text(), QString());
        // The blanks around the name are there to be trimmed; the list and the database are
        // expected to hold "Buchhaltung".
        dialog->txt_Name(3)->setText("  Buchhaltung ");
        dialog->txt_Name(8)->setText("Frau Weber");
        screenshot(dialog, "nebenstellen");
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    main->menuItem("mnu_Nebenstellen")->trigger();
    QCOMPARE(m_prompter.asked.size(), 0);

    QCOMPARE(shownColumns(main->lst_AlleVerb()),
             QStringList({"Datum", "Uhrzeit", "Dauer", "Tln", "Nebenstelle", "Rufnummer",
                          "Einheiten", "Betrag"}));
    // Row 0 is the call of extension 3, so it shows that extension's new name.
    QCOMPARE(main->callList().text(0, store::ExtensionNameColumn), QStringLiteral("Buchhaltung"));
    auto stored = store::readNames(file);
    // The result has to be checked before it is dereferenced in the next lines.
    QVERIFY_OK(stored);
    QCOMPARE(stored->extensions.name(3), QStringLiteral("Buchhaltung"));
    QCOMPARE(stored->extensions.name(8), QStringLiteral("Frau Weber"));

    // Cancel stores nothing; the dialog shows what is stored.
    test::whenShown<names::Nebenstellen>([](names::Nebenstellen* dialog) {
        QCOMPARE(dialog->txt_Name(8)->text(), QStringLiteral("Frau Weber"));
        dialog->txt_Name(8)->clear();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    main->menuItem("mnu_Nebenstellen")->trigger();
    QCOMPARE(store::readNames(file)->extensions.name(8), QStringLiteral("Frau Weber"));
}

void TestNamesDialogs::readOnlyDatabaseKeepsTheDialogOpen()
{
    const QString file = test::makeCallDatabase(path("nurlesen.mdb"), kCalls);
    // The file is made read-only before the window opens, so reading the two calls works and the
    // later write fails.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    auto main = openMain(file);
    QCOMPARE(main->callList().rowCount(), 2);
    QVERIFY(m_prompter.asked.isEmpty()); // no names, and no word about it

    // Set inside the callback and checked after the menu action, when the dialog is already gone.
    bool stillOpen = false;
    test::whenShown<names::Nebenstellen>([&](names::Nebenstellen* dialog) {
        dialog->txt_Name(1)->setText("Lager");
        dialog->cmd_OK()->click();
        // After the failed save the dialog must still be there with the typed name, so that the
        // user loses nothing.
        stillOpen = dialog->isVisible() && dialog->txt_Name(1)->text() == u"Lager";
        // OK did not close the dialog, so it has to be cancelled, or trigger() would not return.
        dialog->cmd_Abbruch()->click();
    });
    main->menuItem("mnu_Nebenstellen")->trigger();
    QVERIFY(stillOpen);
    QCOMPARE(m_prompter.count("message"), 1);
    QVERIFY2(m_prompter.asked.front().text.contains("schreibgeschützt"),
             qPrintable(m_prompter.asked.front().text));
}

void TestNamesDialogs::phoneBookEditImportExport()
{
    const QString file = test::makeCallDatabase(path("calls.mdb"), kCalls);
    auto main = openMain(file);
    const QString import = path("import.csv");
    {
        QFile csv(import);
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // The number 00 matches as a prefix: it later gives the call to 00431234 its name.
        csv.write("Rufnummer;Name\n0891234567;Fa. Huber\n00;Ausland\n");
    }
    const QString broken = path("broken.csv");
    {
        QFile csv(broken);
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("Rufnummer;Name\n0180;Service\nabc;Falsch\n");
    }
    const QString exported = path("export.csv");
    // Import the broken file (refused whole), the good one, export over the database
    // (refused), then to a file of its own.
    m_prompter.filePaths = {broken, import, file, exported};

    test::whenShown<names::Telefonbuch>([&](names::Telefonbuch* dialog) {
        QTableView* table = dialog->lst_Telefonbuch();
        // The new row is index 0 and is filled in before the imports, to show what they do to rows
        // already typed.
        dialog->cmd_Neu_Click();
        setCell(table, 0, 0, "089");
        setCell(table, 0, 1, "München");
        dialog->cmd_Importieren_Click();
        // Even the valid 0180 entry of the broken file is not taken.
        QCOMPARE(table->model()->rowCount(), 1);
        dialog->cmd_Importieren_Click();
        // The typed row stays and the file's two are added to it.
        QCOMPARE(table->model()->rowCount(), 3);
        screenshot(dialog, "telefonbuch");
        dialog->cmd_Exportieren_Click();
        dialog->cmd_Exportieren_Click();
        // A row that is not right stops OK and names the row.
        dialog->cmd_Neu_Click();
        // 089 is already in the table, so this row, index 3 and "Zeile 4" in the message, is a
        // duplicate.
        setCell(table, 3, 0, "089");
        setCell(table, 3, 1, "Doppelt");
        dialog->cmd_OK_Click();
        // With the duplicate deleted, the second OK can store the remaining three rows and close
        // the dialog.
        table->selectRow(3);
        dialog->cmd_Löschen_Click();
        dialog->cmd_OK_Click();
    });
    main->menuItem("mnu_Telefonbuch")->trigger();

    const QStringList messages = m_prompter.messageTexts();
    // One message each for the refused import, the refused export and the duplicate row; the
    // import and export that worked say nothing.
    QCOMPARE(messages.size(), 3);
    QVERIFY2(messages[0].contains("Zeile 3: Die Rufnummer \"abc\""), qPrintable(messages[0]));
    QVERIFY2(messages[1].contains(file), qPrintable(messages[1])); // never over the database
    QVERIFY2(messages[2].startsWith("Zeile 4: Die Rufnummer \"089\""), qPrintable(messages[2]));

    QFile out(exported);
    QVERIFY(out.open(QIODevice::ReadOnly));
    // The rows come out ordered by number, not in the order typed, with a heading and CR LF line
    // ends.
    QCOMPARE(out.readAll(), QByteArray("Rufnummer;Name\r\n00;Ausland\r\n089;München\r\n"
                                       "0891234567;Fa. Huber\r\n"));
    auto stored = store::readNames(file);
    QVERIFY_OK(stored);
    QCOMPARE(stored->phoneBook.size(), 3);
    // Both 089 and 0891234567 fit this call, and the longer entry wins: "Fa. Huber", not
    // "München".
    QCOMPARE(main->callList().text(0, store::PhoneBookNameColumn), QStringLiteral("Fa. Huber"));
    QCOMPARE(main->callList().text(1, store::PhoneBookNameColumn), QStringLiteral("Ausland"));
    QVERIFY(shownColumns(main->lst_AlleVerb()).contains("Name"));
    main->resize(1000, 400);
    main->show();
    // The picture is taken after the window has really appeared.
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    screenshot(main.get(), "hauptfenster");
}

void TestNamesDialogs::shortenedOnScreenOnlyWhenChosen()
{
    const QString file = test::makeCallDatabase(path("calls.mdb"), kCalls);
    auto main = openMain(file);
    // Works the shortening dialog once: sets the number of digits and whether the list shortens
    // too, then accepts with Return.
    const auto choose = [&](int digits, bool onScreen) {
        test::whenShown<names::Kuerzen>([=](names::Kuerzen* dialog) {
            dialog->txt_Stellen()->setValue(digits);
            dialog->chk_Liste()->setChecked(onScreen);
            screenshot(dialog, "kuerzen");
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        main->menuItem("mnu_Kuerzen")->trigger();
    };
    // The setting is stored, but the list keeps showing whole numbers while the box is not ticked.
    choose(3, false);
    QCOMPARE(common::shortenDigitsSetting(), 3);
    QCOMPARE(main->callList().text(0, store::Rufnummer), QStringLiteral("0891234567"));
    // Three digits are hidden from the end, so 0891234567 becomes 0891234xxx.
    choose(3, true);
    QCOMPARE(main->callList().text(0, store::Rufnummer), QStringLiteral("0891234xxx"));
    // The next start shortens as chosen.
    main.reset();
    main = openMain(file);
    QCOMPARE(main->callList().text(1, store::Rufnummer), QStringLiteral("00431xxx"));
    // With 0 digits nothing is hidden, even though the box is ticked.
    choose(0, true);
    QCOMPARE(main->callList().text(1, store::Rufnummer), QStringLiteral("00431234"));

    // The export shortens as set even when the list shows whole numbers, and names the calls
    // where the name tells no hidden digit.
    choose(2, false);
    // Written straight into the file behind the window's back, so the database has to be read in
    // again before the export can know the names.
    test::execSql(file, "CREATE TABLE \"Telefonbuch\" (Rufnummer TEXT PRIMARY KEY, Name TEXT);"
                        "INSERT INTO \"Telefonbuch\" VALUES ('0891234567', 'Fa. Huber'), "
                        "('0043', 'Österreich')");
    main->DatenbankEinlesen();
    const QString csv = path("export.csv");
    m_prompter.filePaths = {csv};
    main->mnu_Export_Click();
    QFile out(csv);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray text = out.readAll();
    // With two digits hidden, "Fa. Huber" belongs to the full number 0891234567 and would give the
    // hidden 67 away, so it is left out. "Österreich" comes from 0043, which lies wholly in the
    // visible part 004312, and may stay.
    QVERIFY2(text.contains(";08912345xx;") && text.contains(";004312xx;") &&
                 text.contains("Österreich") && !text.contains("Fa. Huber") &&
                 !text.contains("1234567"),
             text.constData());
}

void TestNamesDialogs::unreadableShorteningShortensAllAndSaysSoOnce()
{
    const QString file = test::makeCallDatabase(path("calls.mdb"), kCalls);
    // Both settings are written before the window opens, so its start meets a digit count that is
    // not a number.
    common::Settings::write(common::kShortenDigitsKey, "abc");
    common::Settings::write(common::kShortenOnScreenKey, "1");
    // Counts the messages about this setting alone, so that other messages do not disturb the
    // check for "once".
    const auto told = [&] {
        return m_prompter.messageTexts().filter(QStringLiteral("„Zielnummern kuerzen“")).size();
    };
    auto main = openMain(file);
    QCOMPARE(told(), 1);
    QVERIFY2(m_prompter.messageTexts().filter("Zielnummern kuerzen").first().contains("„abc“"),
             qPrintable(m_prompter.messageTexts().join('\n')));
    // An unreadable count hides the whole number instead of showing it: ten digits become ten x.
    QCOMPARE(main->callList().text(0, store::Rufnummer), QStringLiteral("xxxxxxxxxx"));
    // The export and another database of the same start hide every digit without asking again.
    const QString csv = path("export.csv");
    m_prompter.filePaths = {csv};
    main->mnu_Export_Click();
    QFile out(csv);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray text = out.readAll();
    // Each number keeps its length, ten x for 0891234567 and eight for 00431234.
    QVERIFY2(text.contains(";xxxxxxxxxx;") && text.contains(";xxxxxxxx;"), text.constData());
    main->DatenbankEinlesen();
    QCOMPARE(told(), 1);
    // The dialog offers the most, so that OK stores a readable value.
    test::whenShown<names::Kuerzen>([](names::Kuerzen* dialog) {
        QCOMPARE(dialog->txt_Stellen()->value(), 20);
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    main->menuItem("mnu_Kuerzen")->trigger();
    // Accepting the proposed 20 replaces "abc" in the settings, so the next start can read the
    // value.
    QCOMPARE(common::Settings::read(common::kShortenDigitsKey), QStringLiteral("20"));
    QCOMPARE(told(), 1);
}

void TestNamesDialogs::exportThroughALinkAsksAboutItsTarget()
{
    const QString file = test::makeCallDatabase(path("calls.mdb"), kCalls);
    auto main = openMain(file);
    const QString target = path("Auswertung.csv");
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Three bytes to be overwritten; the size check at the end compares against them.
    old.write("old");
    old.close();
    const QString link = path("liste.csv");
    QVERIFY(QFile::link(target, link));
    m_prompter.filePaths = {link};
    // The answer to the question whether the existing file may be replaced.
    m_prompter.answers = {ui::Answer::Yes};
    main->mnu_Export_Click();
    const QStringList asked = m_prompter.messageTexts().filter("gibt es schon");
    QCOMPARE(asked.size(), 1);
    // The user chose the link but would lose the target's content, so the question has to name
    // both paths.
    QVERIFY2(asked.first().contains(target) && asked.first().contains(link),
             qPrintable(asked.first()));
    QVERIFY(QFileInfo(link).isSymLink());
    // The link is still a link and the target has grown beyond its old three bytes, so the export
    // was written through to the target.
    QVERIFY(QFileInfo(target).size() > 3);
}

void TestNamesDialogs::statisticsWindowPrintsAndExports()
{
    const QString file = test::makeCallDatabase(path("calls.mdb"), kCalls);
    {
        // The block closes this connection before the main window opens the same file.
        auto db = store::sql::Connection::open(file);
        QVERIFY_OK(db);
        store::ExtensionNames names;
        names.setName(3, "Buchhaltung");
        QVERIFY_OK(store::writeExtensionNames(*db, names));
    }
    auto main = openMain(file);
    test::whenShown<QDialog>([](QDialog* shown) {
        // The callback takes any QDialog, so the object name is compared before the cast, which
        // itself checks nothing at run time.
        QCOMPARE(shown->objectName(), QStringLiteral("Statistik"));
        auto* dialog = static_cast<reports::Statistik*>(shown);
        // The period of the listed calls is proposed, as for the overview.
        QCOMPARE(dialog->txt_von()->text(), QStringLiteral("24.12.1997"));
        QCOMPARE(dialog->txt_bis()->text(), QStringLiteral("27.12.1997"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    main->menuItem("mnu_Statistik")->trigger();
    auto* window = main->findChild<reports::StatisticsWindow*>();
    QVERIFY(window && window->isVisible());
    // Amounts count in ten-thousandths: 1,44 and 0,48 are 14400 and 4800, together 19200.
    QCOMPARE(window->statistics().totals.amount, 19200);
    QCOMPARE(window->statistics().top.size(), size_t(2));

    screenshot(window, "statistik");
    const QString pdf = path("statistik.pdf");
    // Two choices for two clicks: the first click ends in a message, the second writes the PDF.
    m_prompter.filePaths = {file, pdf}; // over the database: refused
    window->cmd_PDF()->click();
    QCOMPARE(m_prompter.count("message"), 1);
    window->cmd_PDF()->click();
    QVERIFY(QFile::exists(pdf));

    // The statistics go with the main window.
    QPointer<reports::StatisticsWindow> guard(window);
    main->close();
    // The guarded pointer turns null when the window is destroyed. That may need the event loop,
    // so the check is repeated for a while instead of made once.
    QTRY_VERIFY(!guard);
}

void TestNamesDialogs::savedFilesFollowTheUmaskAndTheLastFolder()
{
    // A report put into a shared folder can be read there, as the umask allows; the next save
    // dialog opens where the last file went, the first in the documents folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The folder has to exist to be proposed, since the user folders were reset for this test.
    QVERIFY(QDir().mkpath(documents));
    QVERIFY(QDir().mkpath(path("shared")));
    const QString file = test::makeCallDatabase(path("calls.mdb"), kCalls);
    auto main = openMain(file);
    // Gives the permission bits of a file, or -1 if it cannot be examined, which equals none of
    // the modes expected below.
    const auto mode = [](const QString& name) {
        struct stat info
        {
        };
        return ::stat(QFile::encodeName(name).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                       : -1;
    };
    // The mask holds for the whole process, so the old one is kept and put back after the last
    // save. With 022, a file created with 0666 ends up as 0644.
    const mode_t before = ::umask(022);
    m_prompter.filePaths = {path("shared/Verbindungen.csv")};
    main->mnu_Export_Click();
    // Nothing has been saved yet in this test, so the dialog starts in the documents folder.
    QCOMPARE(m_prompter.asked.last().dialog.InitDir, documents);
    QCOMPARE(mode(path("shared/Verbindungen.csv")), 0644);

    test::whenShown<QDialog>([](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
    main->menuItem("mnu_Statistik")->trigger();
    auto* window = main->findChild<reports::StatisticsWindow*>();
    QVERIFY(window);
    m_prompter.filePaths = {path("shared/Statistik.pdf")};
    window->cmd_PDF()->click();
    ::umask(before);
    // The statistics window proposes the folder of the list's export, so the last folder is shared
    // between the two.
    QCOMPARE(m_prompter.asked.last().dialog.InitDir, path("shared"));
    QCOMPARE(mode(path("shared/Statistik.pdf")), 0644);
    // The database stays the owner's alone.
    QCOMPARE(mode(file) & 077, 0);
}

QTEST_MAIN(TestNamesDialogs)
#include "tst_namesdialogs.moc"
