/*
 * Plays a user and a restarted program against the main window. A case prepares settings and
 * databases, loads a window with Form_Load, acts on it and then reads back the widgets, the
 * settings and the SQLite file. Dialogs mostly go to a scripted prompter, whose answers must be
 * queued before the action that asks for them. A restart is a further window in the same case,
 * which learns of the earlier one through the settings. Folders and recorded help calls are
 * renewed before each case, while the printer is shared by them all.
 */
#include "app/FilterRow.h"
#include "app/Help.h"
#include "app/InstanceChannel.h"
#include "app/Main.h"
#include "common/HelpFile.h"
#include "common/InstanceGuard.h"
#include "common/Paths.h"
#include "common/PortLock.h"
#include "common/Settings.h"
#include "download/core/Journal.h"
#include "download/widgets/AktuelleVerb.h"
#include "reports/widgets/PreviewWindow.h"
#include "reports/widgets/Report.h"
#include "store/Names.h"
#include "store/Sqlite.h"
#include "tests/support/PbxLines.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WhenShown.h"
#include "ui/CallListView.h"
#include "ui/Printer.h"
#include "ui/Twips.h"
#include "ui/WindowMemory.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <functional>
#include <memory>

using namespace orvan;
using app::Main;
using common::Settings;

namespace {
// Date, time, duration, extension, number, units and amount as texts. Cases that need several
// calls repeat this one, so equal calls must be stored and listed separately.
const store::CallTexts kCall{"24.12.97", "08:15", "00:03:20", "3", "0891234567", "12", "1,44"};
// Three calls that each column orders differently.
const std::vector<store::CallTexts> kThreeCalls{
    {"02.01.97", "08:15", "00:03:20", "1", "0891", "9", "1,08"},
    {"01.12.97", "09:00", "00:00:20", "2", "0892", "10", "1,20"},
    {"15.06.97", "10:30", "00:10:00", "3", "0893", "100", "12,00"},
};

// "LastFile" as the settings file on disk holds it, as the next start after a crash reads it.
QString lastFileOnDisk()
{
    // QSettings is asked just for the file's name. The file is then read raw, so a value that is
    // still waiting in memory to be written does not count.
    const QString path =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvan 308 VUV"))
            .fileName();
    QFile file(path);
    // A missing settings file reads as an empty name, the same as a file without the key.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "LastFile=" is nine characters long, so the value starts at index 9, and trimming takes off
    // the line end. Nothing is unescaped, so the cases that use this keep to plain ASCII file
    // names.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("LastFile="))
            return QString::fromUtf8(line.mid(9).trimmed());
    return {};
}

// Records the help commands instead of showing help.
struct RecordingHelp : app::HelpEngine
{
    struct Call
    {
        QWidget* owner;
        QString file;
        app::HelpCommand command;
        // Holds a plain number or an address, depending on the command; helpCommands reads bytes
        // through it for HELP_QUIT.
        std::uintptr_t data;
        QString lastFileThen; // "LastFile" at the time of the call
    };
    QList<Call> calls;
    // Reads the setting at the moment of the call, which lets a case prove whether a command went
    // out before or after the last file was stored.
    void WinHelp(QWidget* owner, const QString& file, app::HelpCommand command,
                 std::uintptr_t data) override
    {
        calls.append({owner, file, command, data, Settings::read(common::kLastFileKey)});
    }
};
} // namespace

// One object serves all cases. init clears the recorded help calls and replaces the folder but
// leaves the printer alone, so a case that changes the printer's page has to put it back.
class TestMain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void menuTree();
    void designLayout();
    void firstStartCreatesDefaultDatabase();
    void lastFileIsListed();
    void callsStoredFromOutsideAreListed();
    void deletedLastFileAsksBeforeShowing();
    void openDialogSettingsAndCancel();
    void openNonExistentNameAsksAgain();
    void createNewDatabase();
    void createOnExistingFile();
    void createCancel();
    void readFailureWarnsAndKeepsRows();
    void closingStoresLastFile();
    void openedDatabaseIsRememberedAtOnce_data();
    void openedDatabaseIsRememberedAtOnce();
    void recoveryNamesTheDatabaseAndOffersAnother();
    void closingEndsWithTheLastWindow();
    void secondInstanceTouchesNothing();
    void fileNamePart_data();
    void fileNamePart();
    void comPortChoice();
    void downloadRefusedWhileAnotherRuns();
    void downloadRefusedWithoutDatabase();
    void toolbarButtons();
    void toolbarDispatch_data();
    void toolbarDispatch();
    void columnClickSorting();
    void callListRowsAndKeys();
    void resizeSteps();
    void printerSetup();
    void helpCommands();
    void secondInstanceSendsNoHelp();
    void cleanup();
    void windowStateRoundTrip();
    void placeOnScreens_data();
    void placeOnScreens();
    void secondStartBringsWindowToFront();
    void printerSetupSaysOk();
    void toolbarEndsRightAtAnyFont_data();
    void toolbarEndsRightAtAnyFont();
    void listColumnsTakeTheWidth();
    void contextMenuByKeyboard();
    void secondStartFromADeepHomeFolder_data();
    void secondStartFromADeepHomeFolder();

private:
    // A call database in the test's folder, remembered as the last one opened.
    QString lastDatabase(const QString& name, const std::vector<store::CallTexts>& rows = {});
    // Runs an action in a fresh window and returns what came of it as a comma-separated text, so
    // that two ways to the same action can be compared.
    QString observe(const std::function<void(Main&)>& act);

    std::unique_ptr<QTemporaryDir> m_dir;
    RecordingHelp m_help;
    QPrinter m_printer{QPrinter::HighResolution};
};

// Runs before each case and each data row. Assigning the new temporary folder deletes the previous
// one with its databases.
void TestMain::init()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_help.calls.clear();
    // Closing a main window ends the program with QCoreApplication::exit, which leaves every
    // later modal loop returning at once; a short run of the application's own loop resets that.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// Has to come before Form_Load, which takes the file to open from this setting. Returns the path
// so that the case can compare it or look into the file.
QString TestMain::lastDatabase(const QString& name, const std::vector<store::CallTexts>& rows)
{
    const QString file = test::makeCallDatabase(m_dir->filePath(name), rows);
    Settings::write(common::kLastFileKey, file);
    return file;
}

// A failed check leaves its case at once, so the layout scale is put back here, where it also
// happens after a failure.
void TestMain::cleanup()
{
    ui::overrideLayoutScale(std::nullopt);
}

// Writes each menu as one line and compares the whole tree, so a moved, renamed or added item
// shows up. The menus are complete after construction; no database is loaded.
void TestMain::menuTree()
{
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QStringList seen;
    for (QAction* menu : main.menuBar()->actions()) {
        QStringList items;
        // An item reads name=text, then "/" and its shortcut, then "*" if checked: "mnu_Com(2)=Com
        // &2*" is the port chosen by default. Separators become "-".
        for (QAction* item : menu->menu()->actions())
            items << (item->isSeparator()
                          ? QStringLiteral("-")
                          : item->objectName() + u'=' + item->text() +
                                (item->shortcut().isEmpty() ? QString()
                                                            : u'/' + item->shortcut().toString()) +
                                (item->isChecked() ? QStringLiteral("*") : QString()));
        seen << menu->text() + QStringLiteral(": ") + items.join(QStringLiteral(", "));
    }
    QCOMPARE(seen, QStringList({
                       "&Programm: mnu_createDB=&Neue Datenbank anlegen/Ctrl+N, mnu_openDB=Andere "
                       "Datenbank ö&ffnen/Ctrl+O, "
                       "mnu_openServerDB=&Server-Datenbank öffnen…, -, "
                       "mnu_Download=&Laden der Verbindungsdaten/Ctrl+L, "
                       "mnu_Einlesen=Verbindungen e&inlesen…, -, "
                       "mnu_ListeDrucken=&Verbindungsliste drucken…/Ctrl+P, "
                       "mnu_Export=E&xportieren…, "
                       "mnu_PrinterConfig=Drucker &einrichten, -, mnu_Ende=&Beenden",
                       "&Berichte: mnu_Übersicht=Ü&bersicht, mnu_NSt=&Nebenstellen, "
                       "mnu_Statistik=&Statistik…, -, "
                       "mnu_Privatgespraeche=&Privatgespräche…, "
                       "mnu_PrivatExport=Privatgespräche e&xportieren…",
                       "&Extras: mnu_Nebenstellen=&Nebenstellen…, mnu_Telefonbuch=&Telefonbuch…, "
                       "mnu_Tarife=T&arife…, "
                       "-, mnu_Kuerzen=Zielnummern &kürzen…, "
                       "mnu_Geschuetzt=&Geschützte Rufnummern…, -, "
                       "mnu_Aufbewahrung=&Aufbewahrung…, mnu_Protokoll=&Protokoll…",
                       "&Com-Port: mnu_Com(1)=Com &1, mnu_Com(2)=Com &2*, "
                       "mnu_Schnittstellen=&Schnittstellen…, -, mnu_Anlage=&Anlage…",
                       "&Hilfe: mnu_HilfeThemen=&Inhalt/F1, -, mnu_Info=I&nfo...",
                   }));
}

// The scale is fixed before the window is built, because the expected sizes are whole pixels that
// hold at scale 1.0.
void TestMain::designLayout()
{
    // At the design font's metrics the design height is exact; the first window is as wide as
    // the list's columns need (at least the design width), and the frame and list follow it.
    ui::overrideLayoutScale(1.0);
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // 15 twips a pixel on the offscreen screen (96 DPI).
    const int client = main.centralWidget()->width();
    // 477 pixels are 7155 twips, the design's outer width of 7275 less 120. Wider is allowed,
    // because the columns may need more room.
    QVERIFY(client >= 477);
    QCOMPARE(main.centralWidget()->height(), 257);
    // The frame keeps 4 pixels free at the left, right and bottom: 32 + 221 = 253 of 257. Inside
    // it the list keeps 8 on either side, so its width is client - 8 - 16.
    QCOMPARE(main.Frame1()->geometry(), QRect(4, 32, client - 8, 221));
    QCOMPARE(main.Frame1()->title(), QStringLiteral(" Alle Verbindungen "));
    QCOMPARE(main.lst_AlleVerb()->geometry(), QRect(8, 16, client - 24, 197));
    QCOMPARE(main.Toolbar()->height(), 28);
    // Columns are never narrower than their design width (wider where a value would not fit).
    const int widths[] = {610, 390, 525, 125, 1700, 560, 580};
    // The widths are twips and are rounded to the nearest pixel: 610 / 15 = 40.67 gives 41, 1700 /
    // 15 = 113.33 gives 113.
    for (int c = 0; c < 7; ++c)
        QVERIFY(main.lst_AlleVerb()->columnWidth(c) >= int(std::lround(widths[c] / 15.0)));
}

// With no last file in the settings, a database is made at the default place without asking
// anything.
void TestMain::firstStartCreatesDefaultDatabase()
{
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    QCOMPARE(main.DatabasePath, common::defaultDatabasePath());
    QVERIFY(main.DatabasePath.endsWith("/Data.mdb"));
    QVERIFY(QFile::exists(main.DatabasePath));
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: Data.mdb]"));
    QCOMPARE(main.callList().rowCount(), 0);
    QVERIFY(prompter.asked.isEmpty());
    // The default database is a full call database: a take-over has somewhere to go.
    QVERIFY(main.maske()->AppendCallRecord(kCall));
    // Counts the views in the file itself, through a query apart from the window.
    QCOMPARE(
        test::querySql(main.DatabasePath, "SELECT count(*) FROM sqlite_master WHERE type='view'"),
        QStringList{"8"});
}

// The same call twice must give two rows. Since the last file opens, no default database may be
// made beside it.
void TestMain::lastFileIsListed()
{
    const QString file = lastDatabase("büro.mdb", {kCall, kCall});
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    QCOMPARE(main.DatabasePath, file);
    QCOMPARE(main.callList().rowCount(), 2);
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: büro.mdb]"));
    QVERIFY(!QFile::exists(common::defaultDatabasePath()));
}

// Nothing here asks the window to reload; it has to notice the other connection's commits by
// itself.
void TestMain::callsStoredFromOutsideAreListed()
{
    const QString file = lastDatabase("nacht.mdb", {kCall});
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    QCOMPARE(main.callList().rowCount(), 1);
    // As the command-line download does it: another connection commits two calls.
    store::Maske other(file);
    QVERIFY(other.load());
    QVERIFY(other.AppendCallRecord(kCall));
    QVERIFY(other.AppendCallRecord(kCall));
    // Waits up to ten seconds for 1 + 2 = 3 rows, since the window learns of the change some time
    // after the commit.
    QTRY_COMPARE_WITH_TIMEOUT(main.callList().rowCount(), 3, 10000);
    QVERIFY(prompter.asked.isEmpty());
}

// A last file that has gone leads to the open dialog during loading. No path is queued, so the
// dialog counts as cancelled, and loading still succeeds.
void TestMain::deletedLastFileAsksBeforeShowing()
{
    const QString gone = m_dir->filePath("weg.mdb");
    Settings::write(common::kLastFileKey, gone);
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    // Starts as true so that the check below fails if the hook never runs.
    bool visibleWhenAsked = true;
    prompter.onAsk = [&](const auto&) { visibleWhenAsked = main.isVisible(); };
    QVERIFY(main.Form_Load(false));
    QCOMPARE(prompter.count("open"), 1);
    QVERIFY(!visibleWhenAsked);
    // The name of the missing file stays in the path and the title, although nothing is open
    // behind it.
    QCOMPARE(main.DatabasePath, gone);
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: weg.mdb]"));
    QCOMPARE(main.callList().rowCount(), 0);
    // SQLite can create a file when it opens a missing one; looking for the last database must not
    // leave an empty file behind.
    QVERIFY(!QFile::exists(gone));
    // With no database open, an append fails instead of going anywhere.
    QVERIFY(!main.maske()->AppendCallRecord(kCall));
}

void TestMain::openDialogSettingsAndCancel()
{
    const QString file = lastDatabase("a.mdb", {kCall});
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    // No path is queued, so the dialog returns as cancelled. Its settings can still be read from
    // the recorded question.
    main.mnu_openDB_Click();
    QCOMPARE(prompter.count("open"), 1);
    const auto& d = prompter.asked.last().dialog;
    QCOMPARE(d.DialogTitle, QStringLiteral("Datenbank öffnen..."));
    QCOMPARE(d.FileName, QStringLiteral("*.mdb"));
    QCOMPARE(d.Filter, QStringLiteral("Datenbank (*.mdb)|*.mdb"));
    QCOMPARE(d.DefaultExt, QStringLiteral("mdb"));
    QCOMPARE(d.InitDir, common::dataFolder());
    // A cancel leaves the open database, its rows and the title as they were.
    QCOMPARE(main.DatabasePath, file);
    QCOMPARE(main.callList().rowCount(), 1);
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: a.mdb]"));
}

void TestMain::openNonExistentNameAsksAgain()
{
    const QString good = test::makeCallDatabase(m_dir->filePath("gut.mdb"), {kCall, kCall, kCall});
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    // The paths are handed out in order: the first does not exist, so the dialog comes a second
    // time and gets the good one.
    prompter.filePaths = {m_dir->filePath("gibtsnicht.mdb"), good};
    main.mnu_openDB_Click();
    QCOMPARE(prompter.count("open"), 2);
    QCOMPARE(main.DatabasePath, good);
    QCOMPARE(main.callList().rowCount(), 3);
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: gut.mdb]"));
    // The mistyped name must not have been created by the attempt to open it.
    QVERIFY(!QFile::exists(m_dir->filePath("gibtsnicht.mdb")));
}

void TestMain::createNewDatabase()
{
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    // Puts a call into the default database first. The empty list further down then proves that
    // the window moved to the new file.
    QVERIFY(main.maske()->AppendCallRecord(kCall));
    const QString file = m_dir->filePath("neu.mdb");
    prompter.filePaths = {file};
    main.mnu_createDB_Click();
    QCOMPARE(prompter.count("save"), 1);
    QCOMPARE(prompter.asked.last().dialog.DialogTitle, QStringLiteral("Datenbank anlegen..."));
    QCOMPARE(prompter.count("message"), 0);
    QCOMPARE(main.DatabasePath, file);
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: neu.mdb]"));
    QCOMPARE(main.callList().rowCount(), 0);
    // Nine schema entries fit the call table plus the eight views counted in
    // firstStartCreatesDefaultDatabase.
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM sqlite_master"), QStringList{"9"});
    // Appends now go into the new file.
    QVERIFY(main.maske()->AppendCallRecord(kCall));
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"1"});
}

// Choosing an existing file for a new database never overwrites it here: the refusal is reported,
// and a file that is a call database is then opened instead.
void TestMain::createOnExistingFile()
{
    const QString existing = test::makeCallDatabase(m_dir->filePath("alt.mdb"), {kCall, kCall});
    // Taken before the window touches the file, to compare the content afterwards and not just the
    // number of rows.
    const QStringList before = test::querySql(existing, "SELECT * FROM \"Gesprächsdaten\"");
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    prompter.filePaths = {existing};
    main.mnu_createDB_Click();
    QCOMPARE(prompter.count("message"), 1);
    QCOMPARE(prompter.asked.last().text, QStringLiteral("Datenbank kann nicht angelegt werden"));
    QCOMPARE(prompter.asked.last().title, QStringLiteral("Datenbank anlegen"));
    QCOMPARE(prompter.asked.last().icon, ui::Icon::Critical);
    QCOMPARE(test::querySql(existing, "SELECT * FROM \"Gesprächsdaten\""), before);
    QCOMPARE(main.DatabasePath, existing);
    QCOMPARE(main.callList().rowCount(), 2);

    // An existing file that is no call database: left alone, then the open dialog.
    const QString letter = m_dir->filePath("brief.mdb");
    QFile f(letter);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Brief");
    f.close();
    // The one path goes to the save dialog. The open dialog that follows finds none and counts as
    // cancelled.
    prompter.filePaths = {letter};
    main.mnu_createDB_Click();
    QCOMPARE(prompter.count("open"), 1);
    // The same file object is opened again after its close, to read what is on disk now.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("Brief"));
    // The title names the chosen file even though it could not be opened, as with a missing last
    // file.
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: brief.mdb]"));
}

void TestMain::createCancel()
{
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    const QString before = main.DatabasePath;
    main.mnu_createDB_Click();
    QCOMPARE(main.DatabasePath, before);
    QCOMPARE(prompter.count("message"), 0);
    // Looks into the test's own folder, where a cancelled dialog must leave nothing. The default
    // database made by Form_Load lies elsewhere.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
}

// One unreadable row must neither stop the reading nor disappear from the file.
void TestMain::readFailureWarnsAndKeepsRows()
{
    const QString file = lastDatabase("fremd.mdb", {kCall, kCall});
    // SQLite keeps the text 'x' in the number column, which makes row 3 of 4 unreadable. The good
    // row after it shows that reading goes on past the bad one.
    test::execSql(file, "INSERT INTO \"Gesprächsdaten\" (Nst) VALUES ('x'); INSERT INTO "
                        "\"Gesprächsdaten\" (Nst) VALUES (1)");
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    QCOMPARE(main.callList().rowCount(), 3);
    QCOMPARE(prompter.count("message"), 1);
    QCOMPARE(prompter.asked.last().title, QStringLiteral("Warnung"));
    // The warning has to name the column, the row and the number of calls that could be read.
    QVERIFY(prompter.asked.last().text.contains("Nst"));
    QVERIFY(prompter.asked.last().text.contains("Zeile 3"));
    QVERIFY(prompter.asked.last().text.contains("3 lesbaren"));
    // All four rows are still in the file; reading skips the bad one without deleting it.
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"4"});
}

// The first window lives in a block of its own, so it is closed and destroyed before the setting
// is read and a second window takes it up.
void TestMain::closingStoresLastFile()
{
    const QString file = test::makeCallDatabase(m_dir->filePath("zuletzt.mdb"));
    {
        test::ScriptedPrompter prompter;
        Main main(prompter, m_help, m_printer);
        QVERIFY(main.Form_Load(false));
        prompter.filePaths = {file};
        main.mnu_openDB_Click();
        main.show();
        main.mnu_Ende_Click();
        QVERIFY(!main.isVisible());
    }
    QCOMPARE(Settings::read(common::kLastFileKey), file);
    test::ScriptedPrompter prompter;
    Main again(prompter, m_help, m_printer);
    QVERIFY(again.Form_Load(false));
    QCOMPARE(again.DatabasePath, file);
}

void TestMain::openedDatabaseIsRememberedAtOnce_data()
{
    QTest::addColumn<bool>("create");
    QTest::newRow("opened") << false;
    QTest::newRow("made") << true;
}

// Runs once for opening and once for creating, since both ways have to write the setting on their
// own.
void TestMain::openedDatabaseIsRememberedAtOnce()
{
    // The window is never closed: after a crash or a power cut only what is on disk counts.
    QFETCH(bool, create);
    const QString first = lastDatabase("erste.mdb");
    const QString other =
        create ? m_dir->filePath("neu.mdb") : test::makeCallDatabase(m_dir->filePath("andere.mdb"));
    // The window stays open to the end, so whatever lastFileOnDisk finds was not written by
    // closing.
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    QCOMPARE(lastFileOnDisk(), first);
    prompter.filePaths = {other};
    if (create)
        main.mnu_createDB_Click();
    else
        main.mnu_openDB_Click();
    QCOMPARE(main.DatabasePath, other);
    QCOMPARE(lastFileOnDisk(), other);
    // A choice that does not open leaves the last database that did.
    prompter.filePaths = {m_dir->filePath("gibtsnicht.mdb")};
    // The missing file makes the dialog come again, and with no further path it ends as cancelled.
    main.mnu_openDB_Click();
    QCOMPARE(lastFileOnDisk(), other);
}

// Walks through the recovery of an unfinished download: the question names the target database,
// can lead to another one, and comes again until the target is accepted.
void TestMain::recoveryNamesTheDatabaseAndOffersAnother()
{
    const QString first = lastDatabase("erste.mdb");
    const QString other = test::makeCallDatabase(m_dir->filePath("andere.mdb"));
    {
        // The journal object goes away before the window is built and is not finished, which is
        // the state an interrupted download leaves behind.
        auto journal = download::DownloadJournal::create();
        QVERIFY_OK(journal);
        QVERIFY_OK((*journal)->append(test::goodLines(3)));
    }
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    // Another database, then a cancel in the open dialog, then another again: the question
    // comes back each time with the database the calls would go into.
    prompter.answers = {ui::Answer::Yes, ui::Answer::Yes};
    // The empty path is a cancel, the second one a real choice. Two Yes answers lead to two open
    // dialogs; the third question has no answer queued, and the run goes on with the database it
    // names.
    prompter.filePaths = {QString(), other};
    int listed = -1;
    // Set up before recoverDownloads, which waits in the review dialog; the dialog has to be
    // handled from inside that wait.
    test::whenShown<download::AktuelleVerb>([&](download::AktuelleVerb* review) {
        listed = review->newCalls().rowCount();
        review->cmd_Übernahme()->click();
    });
    main.recoverDownloads();

    QCOMPARE(prompter.count("open"), 2);
    QStringList named;
    for (const auto& a : prompter.asked) {
        if (a.kind != u"message")
            continue;
        QCOMPARE(a.buttons, ui::Buttons::YesNo);
        // No is the default, so pressing Enter without reading does not lead to another database.
        QCOMPARE(a.defaultAnswer, ui::Answer::No);
        QVERIFY2(a.text.contains(u"3 Verbindungen"), qPrintable(a.text));
        QVERIFY2(a.text.contains(QDir::toNativeSeparators(m_dir->path())), qPrintable(a.text));
        // An unexpected text is added whole, so a failed comparison shows the message itself.
        named << (a.text.contains(u"\"erste.mdb\"")    ? QStringLiteral("erste")
                  : a.text.contains(u"\"andere.mdb\"") ? QStringLiteral("andere")
                                                       : a.text);
    }
    // The first name comes twice because of the cancel between the first two questions; the last
    // is the database that received the calls.
    QCOMPARE(named, QStringList({"erste", "erste", "andere"}));
    QCOMPARE(listed, 3);
    QCOMPARE(test::querySql(other, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"3"});
    // The database open at the start must stay empty, although the question named it twice.
    QCOMPARE(test::querySql(first, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"0"});
    QCOMPARE(main.DatabasePath, other);
    QCOMPARE(main.callList().rowCount(), 3);
    QCOMPARE(lastFileOnDisk(), other);
    // The journal is marked finished once its calls have been taken over.
    QVERIFY(download::listJournals()->front().finished);
}

void TestMain::closingEndsWithTheLastWindow()
{
    // The program ends as Qt programs do, when its last window closes: closing the main window
    // closes the report previews with it, and nothing calls exit on the way (so another window
    // of the process keeps it running until that one closes too).
    const QString file =
        test::makeCallDatabase(m_dir->filePath("bericht.mdb"),
                               {{"01.10.97", "10:00", "00:01:00", "1", "0891", "2", "0,24"}});
    // The first round has just the main window and its preview, the second also an unrelated
    // window that must keep the program running for longer.
    for (const bool otherWindow : {false, true}) {
        test::ScriptedPrompter prompter;
        Main main(prompter, m_help, m_printer);
        QVERIFY(main.Form_Load(false));
        main.show();
        reports::Report& report = main.reportControl();
        report.setReportFileName(common::programFolder() + QStringLiteral("/Übersicht.rpt"));
        QVERIFY_OK(report.setDataFiles(0, file));
        QVERIFY_OK(report.run());
        // Becomes null when the preview is destroyed, which shows that it was really deleted and
        // not just hidden.
        QPointer<QWidget> preview = report.previews().front();
        // Exists in both rounds, but in the first it is not shown and so does not keep the event
        // loop alive.
        QWidget other;
        if (otherWindow)
            other.show();
        bool otherClosed = false;
        // Both timers are queued before exec and fire inside it. If closing the main window ends
        // the loop, the second one, due at 300 ms, does not get to run.
        QTimer::singleShot(0, &main, [&] { main.close(); });
        QTimer::singleShot(300, &other, [&] {
            otherClosed = true;
            other.close();
        });
        // Ends the loop with code 1 after ten seconds, so a program that does not end by itself
        // fails here instead of hanging.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(10000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(preview.isNull());
        // True exactly when the loop still ran at 300 ms, which must be the case only with the
        // other window open.
        QCOMPARE(otherClosed, otherWindow);
    }
}

// The setting names a path that does not exist, so a window that tried to load it would ask a
// question and give itself away.
void TestMain::secondInstanceTouchesNothing()
{
    Settings::write(common::kLastFileKey, QStringLiteral("/irgendwo/x.mdb"));
    common::InstanceGuard first;
    QVERIFY(!first.anotherInstanceRuns());
    // A second guard in the same process already sees the first, so no second program is needed.
    common::InstanceGuard second;
    QVERIFY(second.anotherInstanceRuns());
    test::ScriptedPrompter prompter;
    {
        // The block ends the window's life before the checks, so its destruction is covered as
        // well.
        Main main(prompter, m_help, m_printer);
        QVERIFY(!main.Form_Load(second.anotherInstanceRuns()));
    }
    QVERIFY(prompter.asked.isEmpty());
    QCOMPARE(Settings::read(common::kLastFileKey), QStringLiteral("/irgendwo/x.mdb"));
    QVERIFY(!QFile::exists(common::defaultDatabasePath()));
}

// A path that ends in a separator has an empty name. The backslash row is left out on Windows,
// where that character separates folders.
void TestMain::fileNamePart_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("full path") << "/home/buero/Daten/Data.mdb"
                               << "Data.mdb";
    QTest::newRow("no separator") << "Data.mdb"
                                  << "Data.mdb";
    QTest::newRow("ends in separator") << "/home/buero/"
                                       << "";
    QTest::newRow("empty") << ""
                           << "";
#ifndef Q_OS_WIN
    QTest::newRow("backslash is part of a name here") << "/tmp/a\\b.mdb"
                                                      << "a\\b.mdb";
#endif
}

void TestMain::fileNamePart()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(common::fileNamePart(path), name);
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    // Sets the path directly and loads nothing: the title depends on the text of the path and not
    // on whether the file exists.
    main.DatabasePath = path;
    main.MainCaption();
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: ") + name + u']');
}

void TestMain::comPortChoice()
{
    // Gives one digit per port, 1 for checked: "10" is port 1, "01" is port 2. The text shows at a
    // glance if both or neither are checked.
    const auto checks = [](const Main& m) -> QString {
        return QString::number(m.menuItem("mnu_Com(1)")->isChecked()) +
               QString::number(m.menuItem("mnu_Com(2)")->isChecked());
    };
    test::ScriptedPrompter prompter;
    {
        // No setting: port 2, as in the menu's design state, and nothing is written.
        Main main(prompter, m_help, m_printer);
        QVERIFY(main.Form_Load(false));
        QCOMPARE(checks(main), QStringLiteral("01"));
        QCOMPARE(main.comPortNumber(), 2);
        // "absent" is the fallback for a missing key, so getting it back proves that starting
        // wrote no default.
        QCOMPARE(Settings::read(common::kComPortKey, "absent"), QStringLiteral("absent"));

        main.menuItem("mnu_Com(1)")->trigger();
        QCOMPARE(Settings::read(common::kComPortKey), QStringLiteral("1"));
        QCOMPARE(checks(main), QStringLiteral("10"));
        QCOMPARE(main.comPortNumber(), 1);

        // The checked item again: the setting is written again, the check mark stays.
        Settings::write(common::kComPortKey, QStringLiteral("überschrieben"));
        main.menuItem("mnu_Com(1)")->trigger();
        QCOMPARE(Settings::read(common::kComPortKey), QStringLiteral("1"));
        QCOMPARE(checks(main), QStringLiteral("10"));
    }
    {
        // The first window has gone, so the choice can come only from the settings.
        Main restarted(prompter, m_help, m_printer);
        QVERIFY(restarted.Form_Load(false));
        QCOMPARE(checks(restarted), QStringLiteral("10"));
        QCOMPARE(restarted.comPortNumber(), 1);
        restarted.menuItem("mnu_Com(2)")->trigger();
        QCOMPARE(Settings::read(common::kComPortKey), QStringLiteral("2"));
        QCOMPARE(restarted.comPortNumber(), 2);
    }
    // Any value but "1" chooses port 2; reading it writes nothing.
    Settings::write(common::kComPortKey, QStringLiteral(" 1"));
    Main odd(prompter, m_help, m_printer);
    QVERIFY(odd.Form_Load(false));
    QCOMPARE(checks(odd), QStringLiteral("01"));
    QCOMPARE(odd.comPortNumber(), 2);
    QCOMPARE(Settings::read(common::kComPortKey), QStringLiteral(" 1"));
}

// The buttons are numbered from 1, and separators and the gap take numbers too.
void TestMain::toolbarButtons()
{
    ui::overrideLayoutScale(1.0);
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QStringList seen;
    for (int i = 1; i <= 13; ++i) {
        QAction* b = main.toolbarButton(i);
        QVERIFY(b);
        if (b->isSeparator())
            seen << QStringLiteral("-");
        else if (main.Toolbar()->widgetForAction(b) == main.toolbarPlaceholder())
            seen << QStringLiteral("gap");
        else {
            // Each button is noted as key/tooltip/image, for example "neu/Datenbank anlegen/6".
            // The key is what the dispatch receives.
            seen << b->data().toString() + u'/' + b->toolTip() + u'/' +
                        b->property("image").toString();
            QVERIFY(b->text().isEmpty());
            QCOMPARE(b->icon().availableSizes(), QList<QSize>{QSize(16, 16)});
            QCOMPARE(main.Toolbar()->widgetForAction(b)->size(), QSize(24, 22));
        }
    }
    QCOMPARE(seen,
             QStringList({"-", "neu/Datenbank anlegen/6", "öffnen/Datenbank öffnen/7", "-",
                          "drucken/Drucken/8", "-", "download/Daten von Anlage holen/1", "-", "gap",
                          "info/Info/3", "help/Hilfe/4", "-", "ende/Programm beenden/5"}));
    // Button 14, the filter row's, stands after the design's buttons, before the gap.
    QAction* suchen = main.toolbarButton(14);
    QVERIFY(suchen);
    QCOMPARE(suchen->data().toString(), QStringLiteral("suchen"));
    // A number is not a position: button 14 stands directly before button 9, the gap, so the
    // design's numbers stay as they are.
    QCOMPARE(main.Toolbar()->actions().indexOf(suchen) + 1,
             main.Toolbar()->actions().indexOf(main.toolbarButton(9)));
    QCOMPARE(main.Toolbar()->widgetForAction(suchen)->size(), QSize(24, 22));
    QVERIFY(!main.toolbarButton(15));

    // The placeholder pushes "info", "help" and "ende" to the right end at every width.
    for (int width : {7275, 9000, 12000}) {
        // The rule takes the outer width in twips: for 7275 the gap is 7275 - 3425 - 360 = 3490.
        main.applyLayoutRules(width, 4545);
        // The client area is 120 twips narrower than the outer width, so this puts the real window
        // at the size the rule was given.
        main.resize(ui::toPixels(width - 120), main.height());
        // The rule's width, give or take what separators and margins take at their own size.
        QVERIFY(std::abs(main.toolbarPlaceholder()->width() - ui::toPixels(width - 3425 - 360)) <=
                4);
        QWidget* ende = main.Toolbar()->widgetForAction(main.toolbarButton(13));
        QTRY_VERIFY(ende->isVisible());
        // The right edge of the last button in the coordinates of the client area. It must lie
        // inside and less than one button's width, 24 pixels, from the border.
        const int right = ende->mapTo(main.centralWidget(), QPoint(ende->width(), 0)).x();
        QVERIFY2(right <= main.centralWidget()->width() &&
                     right > main.centralWidget()->width() - 24,
                 qPrintable(QStringLiteral("width %1: ende ends at %2 of %3")
                                .arg(width)
                                .arg(right)
                                .arg(main.centralWidget()->width())));
    }
}

// The entries are grouped by kind, not by time: modal windows, previews, the prompter's questions,
// help commands, then "closed". So "HELP_QUIT,closed" is an ordinary end of the program.
QString TestMain::observe(const std::function<void(Main&)>& act)
{
    test::ScriptedPrompter prompter;
    // Yes to a discard question, so that a review dialog closed here does close.
    prompter.answers = {ui::Answer::Yes, ui::Answer::Yes};
    Main main(prompter, m_help, m_printer);
    if (!main.Form_Load(false))
        return QStringLiteral("no load");
    main.show();
    if (!QTest::qWaitForWindowExposed(&main))
        return QStringLiteral("not shown");
    // Drops what was recorded up to here, so that just the action's own commands appear.
    m_help.calls.clear();
    QStringList seen;
    // Every modal window that comes up is noted and closed again.
    QTimer closer;
    // A modal window holds up the action until it closes. The timer keeps firing in that window's
    // own event loop and closes it from there, so it must be started before the action.
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, &closer, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isModal()) {
                const QString name = QString::fromLatin1(w->metaObject()->className());
                if (seen.isEmpty() || seen.last() != name)
                    seen << name; // a window that refuses to close is noted once
                w->close();
            }
    });
    closer.start();
    act(main);
    closer.stop();
    // The report preview (the printed call list's too) is a window beside the main window.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("orvan::reports::PreviewWindow")) {
            seen << QString::fromLatin1(w->metaObject()->className());
            w->close();
        }
    // Questions to the prompter open no window; each adds its kind, such as "open", "save" or
    // "message".
    for (const auto& a : prompter.asked)
        seen << a.kind;
    for (const auto& c : m_help.calls)
        seen << (c.command == app::HELP_CONTENTS ? QStringLiteral("HELP_CONTENTS")
                                                 : QStringLiteral("HELP_QUIT"));
    if (!main.isVisible())
        seen << QStringLiteral("closed");
    return seen.join(u',');
}

// Each row ties a key to its button number, the menu item that must do the same and the effect
// expected in the notation of observe.
void TestMain::toolbarDispatch_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("button"); // 0: the key goes to the dispatch directly
    QTest::addColumn<QString>("menuItem");
    QTest::addColumn<QString>("effect"); // empty: whatever the menu item does
    QTest::newRow("neu") << "neu" << 2 << "mnu_createDB"
                         << "save";
    QTest::newRow("öffnen") << "öffnen" << 3 << "mnu_openDB"
                            << "open";
    QTest::newRow("drucken") << "drucken" << 5 << "mnu_ListeDrucken"
                             << "orvan::reports::PreviewWindow";
    // Three entries, since the run opens its own window, then the review, and reports the missing
    // device through the prompter.
    QTest::newRow("download") << "download" << 7 << "mnu_Download"
                              << "orvan::download::Download,orvan::download::AktuelleVerb,message";
    QTest::newRow("info") << "info" << 10 << "mnu_Info"
                          << "orvan::app::Info";
    QTest::newRow("help") << "help" << 11 << "mnu_HilfeThemen"
                          << "HELP_CONTENTS";
    QTest::newRow("ende") << "ende" << 13 << "mnu_Ende"
                          << "HELP_QUIT,closed";
    // Exact and case-sensitive; anything else does nothing.
    for (const char* other : {"Neu", "ENDE", "Download", "oeffnen", "ende ", "", "Drucken"})
        QTest::newRow(qPrintable(QStringLiteral("other '%1'").arg(other))) << other << 0 << ""
                                                                           << "";
}

void TestMain::toolbarDispatch()
{
    QFETCH(QString, key);
    QFETCH(int, button);
    QFETCH(QString, menuItem);
    QFETCH(QString, effect);
    // A download from a device that is not there: the run ends early with a message.
    Settings::write(QStringLiteral("Com2 Device"), m_dir->filePath(QStringLiteral("ttyNichtDa")));
    const QString byToolbar = observe([&](Main& m) {
        if (button == 0)
            return m.Toolbar_ButtonClick(key);
        // A failed check in here leaves just the lambda, before the button is triggered; the case
        // itself goes on with what was seen so far.
        QCOMPARE(m.toolbarButton(button)->data().toString(), key);
        m.toolbarButton(button)->trigger();
    });
    // The menu item runs in a window of its own, and both must leave the same trace.
    if (!menuItem.isEmpty())
        QCOMPARE(byToolbar, observe([&](Main& m) { m.menuItem(menuItem)->trigger(); }));
    // With no menu item the empty effect is itself the expectation: an unknown key must do nothing
    // at all.
    if (!effect.isEmpty() || menuItem.isEmpty())
        QCOMPARE(byToolbar, effect);
}

void TestMain::columnClickSorting()
{
    const QString file = lastDatabase("sort.mdb", kThreeCalls);
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // The view's own sorting is off; a click reaches the window, which keeps the direction and
    // sorts the calls.
    QVERIFY(!main.lst_AlleVerb()->isSortingEnabled());
    QCOMPARE(int(main.SortDescending), 0);

    QHeaderView* header = main.lst_AlleVerb()->horizontalHeader();
    // Brings the column into view before its position is worked out, since a point outside the
    // viewport would hit nothing. The middle of the heading keeps clear of the edges, where a
    // press would resize the column.
    const auto click = [&](int column) {
        header->setSectionHidden(column, false);
        main.lst_AlleVerb()->scrollTo(main.callList().index(0, column));
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    const auto column = [&](int c) {
        QStringList cells;
        for (int row = 0; row < main.callList().rowCount(); ++row)
            cells << main.callList().text(row, c);
        return cells.join(u' ');
    };

    // One flag for all columns: descending first, then alternating whatever column is clicked.
    click(store::Einheiten);
    QCOMPARE(int(main.SortDescending), 1);
    // Ordered by value: as texts, "9" would come before "100" and "10" in a descending list.
    QCOMPARE(column(store::Einheiten), QStringLiteral("100 10 9"));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    click(store::Einheiten);
    QCOMPARE(int(main.SortDescending), 0);
    QCOMPARE(column(store::Einheiten), QStringLiteral("9 10 100"));
    // The flag stood at 0 after two clicks, so this one turns it to 1 and the new column starts
    // descending. An odd number of clicks before would have made it ascending.
    click(store::Datum);
    QCOMPARE(int(main.SortDescending), 1);
    // By time, December comes first; compared as texts, "15.06.97" would lead.
    QCOMPARE(column(store::Datum), QStringLiteral("01.12.97 15.06.97 02.01.97"));
    QCOMPARE(header->sortIndicatorSection(), int(store::Datum));

    // A reload keeps the last order; the next click goes on from the flag.
    main.DatenbankEinlesen();
    QCOMPARE(column(store::Datum), QStringLiteral("01.12.97 15.06.97 02.01.97"));
    click(store::Datum);
    QCOMPARE(int(main.SortDescending), 0);
    QCOMPARE(column(store::Datum), QStringLiteral("02.01.97 15.06.97 01.12.97"));
}

// Forty rows with numbers from 1000 to 1039, so that End and Home have some way to go.
void TestMain::callListRowsAndKeys()
{
    std::vector<store::CallTexts> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(
            {"02.01.97", "08:15", "00:03:20", "1", QString::number(1000 + i), "9", "1,08"});
    lastDatabase("keys.mdb", rows);
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    main.show();
    main.activateWindow();
    // Key presses reach a widget by its focus, and that needs an active window.
    QVERIFY(QTest::qWaitForWindowActive(&main));
    ui::CallListView* list = main.lst_AlleVerb();
    QCOMPARE(list->model()->rowCount(), 40);

    // Rows as high as a list's rows in the same font, fixed, without row numbers or a grid.
    QTreeView tree;
    tree.setFont(list->font());
    tree.setRootIsDecorated(false);
    tree.setModel(&main.callList());
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QCOMPARE(list->rowHeight(0), tree.visualRect(main.callList().index(0, 0)).height());
    QVERIFY(list->verticalHeader()->isHidden());
    QCOMPARE(list->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QVERIFY(!list->showGrid());

    // The keys of a list: whole rows, Home and End to the first and last call, Left and Right
    // scroll and keep the row, Tab leaves.
    const auto row = [&] { return list->currentIndex().row(); };
    const auto selected = [&] { return list->selectionModel()->selectedRows(); };
    // Focus puts the first call current; Down moves on from there.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(row(), 1);
    QCOMPARE(selected().size(), 1);
    QCOMPARE(selected().front().row(), 1);
    // As many selected cells as columns, in a single row: the whole row is selected.
    QCOMPARE(list->selectionModel()->selectedIndexes().size(), list->model()->columnCount());
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(row(), 39);
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(row(), 0);
    // Makes one column as wide as the viewport, so the columns together cannot fit and there is
    // something to scroll.
    list->horizontalHeader()->resizeSection(store::Rufnummer, list->viewport()->width());
    const int column = list->currentIndex().column();
    QTRY_VERIFY(list->horizontalScrollBar()->maximum() > 0);
    QTest::keyClick(list, Qt::Key_Right);
    // In a table Right would normally move to the next cell; here the current column stays and the
    // view scrolls.
    QCOMPARE(list->currentIndex().column(), column);
    QVERIFY(list->horizontalScrollBar()->value() > 0);
    QTest::keyClick(list, Qt::Key_Left);
    QCOMPARE(list->horizontalScrollBar()->value(), 0);
    QCOMPARE(row(), 0);
    // A table view by default uses Tab to step through its cells, which would keep the focus
    // inside the list.
    QTest::keyClick(list, Qt::Key_Tab);
    QVERIFY(!list->hasFocus());
}

// Runs the layout rules without showing the window, then the filter row's share, then a real
// resize.
void TestMain::resizeSteps()
{
    ui::overrideLayoutScale(1.0);
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    // In twips, the frame is the window less 240 by 1230, the list is the frame less 240 by 360,
    // and the gap is the width less 3785. So 9000 x 6000 gives 8760 x 4770, 8520 x 4410 and 5215.
    struct Step
    {
        int windowWidth, windowHeight;
        QSize frame, list;
        // A value that would turn negative is not applied, and the earlier one stays. At 3400 x
        // 1400 the list's height would be 170 - 360 and the gap 3400 - 3785, so both keep what
        // 9000 x 6000 left.
        int placeholder;
    };
    // Window outer sizes in twips and what each rule then leaves, in twips.
    const Step steps[] = {
        // The gap is 360 twips short of the design's: the search button stands before it.
        {7275, 4545, {7035, 3315}, {6795, 2955}, 3490}, // design size: the design layout
        {1500,
         400,
         {1260, 3315},
         {1020, 2955},
         3490}, // minimised: the height steps and the gap fail
        {7275, 4545, {7035, 3315}, {6795, 2955}, 3490}, // restored
        {9000, 6000, {8760, 4770}, {8520, 4410}, 5215},
        {3400, 1400, {3160, 170}, {2920, 4410}, 5215}, // list height and gap fail, the rest applies
        {200, 1000, {3160, 170}, {2920, 4410}, 5215},  // every step fails
        {7275, 4545, {7035, 3315}, {6795, 2955}, 3490},
    };
    for (const Step& s : steps) {
        // All steps use the same window, so each starts from what the one before it left; the
        // order of the table matters.
        main.applyLayoutRules(s.windowWidth, s.windowHeight);
        const QString at = QStringLiteral("%1 x %2").arg(s.windowWidth).arg(s.windowHeight);
        QVERIFY2(main.Frame1()->size() == ui::twipsSize(s.frame.width(), s.frame.height()),
                 qPrintable(at));
        QVERIFY2(main.lst_AlleVerb()->size() == ui::twipsSize(s.list.width(), s.list.height()),
                 qPrintable(at));
        QVERIFY2(main.toolbarPlaceholder()->width() == ui::toPixels(s.placeholder), qPrintable(at));
    }
    QCOMPARE(main.Frame1()->pos(), QPoint(4, 32));

    // The filter row takes its height from the top of the frame and the list, and gives it back.
    main.showFilterRow(true);
    main.applyLayoutRules(7275, 4545);
    // The row is 720 twips high: the frame's top moves from 480 to 1200 and its height falls from
    // 3315 to 2595. The list shrinks by the same 720, from 2955 to 2235.
    QCOMPARE(main.Frame1()->geometry(), ui::twipsRect(60, 1200, 7035, 2595));
    QCOMPARE(main.lst_AlleVerb()->size(), ui::twipsSize(6795, 2235));
    QCOMPARE(main.filterRow()->geometry(), ui::twipsRect(60, 480, 7035, 720));
    main.showFilterRow(false);
    main.applyLayoutRules(7275, 4545);
    QCOMPARE(main.Frame1()->geometry(), ui::twipsRect(60, 480, 7035, 3315));
    QCOMPARE(main.lst_AlleVerb()->size(), ui::twipsSize(6795, 2955));

    // A real resize of the window runs the rules.
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // Measured after showing, since the window's real size need not match the numbers given to the
    // rules above.
    const QSize frame = main.Frame1()->size();
    const QSize list = main.lst_AlleVerb()->size();
    const int gap = main.toolbarPlaceholder()->width();
    main.resize(main.width() + 60, main.height() + 30);
    // The resize reaches the layout through an event. Frame and list must grow by exactly the
    // pixels added to the window.
    QTRY_COMPARE(main.Frame1()->size(), frame + QSize(60, 30));
    QCOMPARE(main.lst_AlleVerb()->size(), list + QSize(60, 30));
    QVERIFY(std::abs(main.toolbarPlaceholder()->width() - (gap + 60)) <= 4);
    QCOMPARE(main.Toolbar()->width(), main.centralWidget()->width());
}

void TestMain::printerSetup()
{
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    // The printer the window was built with; its page settings are what an accepted setup stores.
    QPrinter& printer = m_printer;
    printer.setPageSize(QPageSize(QPageSize::A5));
    printer.setPageOrientation(QPageLayout::Landscape);

    // Cancel: no message, nothing remembered.
    main.menuItem("mnu_PrinterConfig")->trigger();
    QCOMPARE(prompter.count("printer"), 1);
    QCOMPARE(prompter.count("message"), 0);
    // Although the printer already holds A5 and landscape, a cancelled dialog must not write them.
    QCOMPARE(Settings::read(QStringLiteral("Printer Page Size"), "absent"),
             QStringLiteral("absent"));

    // OK: the choice is remembered and comes back on the next start.
    prompter.printerAccepted = true;
    main.menuItem("mnu_PrinterConfig")->trigger();
    QCOMPARE(prompter.count("message"), 0);
    // Stands for the printer of the next start. It begins with A4, so A5 afterwards can come only
    // from the stored settings.
    QPrinter next(QPrinter::HighResolution);
    QCOMPARE(next.pageLayout().pageSize().id(), QPageSize::A4);
    ui::restorePrinterSettings(next);
    QCOMPARE(next.pageLayout().pageSize().id(), QPageSize::A5);
    QCOMPARE(next.pageLayout().orientation(), QPageLayout::Landscape);

    // A remembered printer that is gone is passed over; the rest still applies.
    Settings::write(QStringLiteral("Printer Name"), QStringLiteral("Längst entsorgt"));
    QPrinter after(QPrinter::HighResolution);
    ui::restorePrinterSettings(after);
    QVERIFY(after.printerName() != QStringLiteral("Längst entsorgt"));
    QCOMPARE(after.pageLayout().pageSize().id(), QPageSize::A5);
    // The printer is shared by all cases, so later ones get it back in A4 and portrait.
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
}

void TestMain::helpCommands()
{
    const QString file = lastDatabase("hilfe.mdb");
    test::ScriptedPrompter prompter;
    {
        Main main(prompter, m_help, m_printer);
        QVERIFY(main.Form_Load(false));
        QCOMPARE(app::HelpOwnerWindow(), &main);
        QCOMPARE(app::helpFilePath(), common::helpFilePathFor(common::programFolder()));
        main.show();
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));

        // F1, "&Inhalt" and the toolbar key all ask for the same contents page.
        QTest::keyClick(&main, Qt::Key_F1);
        main.menuItem("mnu_HilfeThemen")->trigger();
        main.Toolbar_ButtonClick(QStringLiteral("help"));
        // Three ways, three identical calls: the same command, owner and file, and no data.
        QCOMPARE(m_help.calls.size(), 3);
        for (const auto& c : m_help.calls) {
            QCOMPARE(c.command, app::HELP_CONTENTS);
            QCOMPARE(c.owner, &main);
            QCOMPARE(c.file, app::helpFilePath());
            QCOMPARE(c.data, std::uintptr_t(0));
        }
        m_help.calls.clear();
        // Changed by hand, so that the path stored on closing differs from the one stored before.
        // That makes the order of help and storing visible.
        main.DatabasePath = m_dir->filePath("anders.mdb");
        main.close();
        // HELP_QUIT comes first, before the last file is stored, with four zero bytes as data.
        QCOMPARE(m_help.calls.size(), 1);
        const auto& quit = m_help.calls.front();
        QCOMPARE(quit.command, app::HELP_QUIT);
        QCOMPARE(quit.owner, &main);
        // At the time of HELP_QUIT the setting still held the old file, so the command went out
        // before storing.
        QCOMPARE(quit.lastFileThen, file);
        QVERIFY(quit.data != 0);
        // The data is an address, not a number. The four bytes are read while the window still
        // exists.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(quit.data), 4), QByteArray(4, '\0'));
        QCOMPARE(Settings::read(common::kLastFileKey), m_dir->filePath("anders.mdb"));
    }
    // Ending without ever opening help sends HELP_QUIT all the same.
    m_help.calls.clear();
    Main again(prompter, m_help, m_printer);
    QVERIFY(again.Form_Load(false));
    again.mnu_Ende_Click();
    QCOMPARE(m_help.calls.size(), 1);
    QCOMPARE(m_help.calls.front().command, app::HELP_QUIT);
}

// A refused start prepares help but must send nothing, because HELP_QUIT would belong to the
// instance that is already running.
void TestMain::secondInstanceSendsNoHelp()
{
    test::ScriptedPrompter prompter;
    {
        Main main(prompter, m_help, m_printer);
        QVERIFY(!main.Form_Load(true));
        // Help was prepared, but no command goes out, not even when the window goes away.
        QCOMPARE(app::HelpOwnerWindow(), &main);
    }
    QVERIFY(m_help.calls.isEmpty());
}

void TestMain::downloadRefusedWhileAnotherRuns()
{
    common::PortLock commandLine; // the command-line companion is downloading
    // The test holds the lock itself and so stands in for the other program; the window must find
    // it taken.
    QVERIFY(commandLine.acquire());
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    main.mnu_Download_Click();
    QCOMPARE(prompter.count("message"), 1);
    QVERIFY(prompter.asked.last().text.contains("Kommandozeilenprogramm"));
    QVERIFY(QApplication::topLevelWidgets().size() >= 1);
    // The refusal has to come before any download window opens, so no other window may be visible.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible() || w == &main, w->metaObject()->className());
}

void TestMain::downloadRefusedWithoutDatabase()
{
    // The last database is gone and the open dialog was cancelled: nothing to take calls into.
    Settings::write(common::kLastFileKey, m_dir->filePath("weg.mdb"));
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    main.mnu_Download_Click();
    QCOMPARE(prompter.count("message"), 1);
    QVERIFY(prompter.asked.last().text.contains("weg.mdb"));
    // A refused download must not begin a journal, which a later start would find; the folder is
    // either missing or empty.
    QVERIFY(!QDir(common::dataFolder() + "/journal").exists() ||
            QDir(common::dataFolder() + "/journal").isEmpty());
}

// Changes a window, ends it, and checks that the next one starts the same way, down to the
// direction of the next sort click.
void TestMain::windowStateRoundTrip()
{
    const QString file = lastDatabase("kept.mdb", kThreeCalls);
    const QRect place(120, 90, 640, 450); // within the 800 x 800 offscreen screen
    {
        test::ScriptedPrompter prompter;
        Main main(prompter, m_help, m_printer);
        QVERIFY(main.Form_Load(false));
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        main.setGeometry(place);
        main.lst_AlleVerb()->setColumnWidth(store::Rufnummer, 222);
        main.lst_AlleVerb()->setColumnWidth(store::Nst, 31);
        main.lst_AlleVerb_ColumnClick(store::Einheiten); // descending
        // Ends through the menu, as a user would; what the next window restores has to be stored
        // by then.
        main.mnu_Ende_Click();
    }
    // The review list keeps its own widths.
    {
        test::ScriptedPrompter prompter;
        store::Maske maske(file);
        // The review uses the same kind of list but sets a different column to 99, so a shared
        // setting would show up in one of the two windows.
        download::AktuelleVerb review(maske, prompter, m_dir->filePath("j"), {});
        review.lst_NeueVerb()->setColumnWidth(store::Datum, 99);
    }

    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    // The place is restored by loading already, before the window is shown.
    QCOMPARE(main.geometry(), place);
    QCOMPARE(main.lst_AlleVerb()->columnWidth(store::Rufnummer), 222);
    QCOMPARE(main.lst_AlleVerb()->columnWidth(store::Nst), 31);
    QCOMPARE(main.callList().sortColumn(), int(store::Einheiten));
    QCOMPARE(main.callList().sortOrder(), Qt::DescendingOrder);
    // The order is applied to the rows and not just marked in the heading: 100 units are the
    // highest of the three calls.
    QCOMPARE(main.callList().text(0, store::Einheiten), QStringLiteral("100"));
    QCOMPARE(main.lst_AlleVerb()->horizontalHeader()->sortIndicatorSection(),
             int(store::Einheiten));
    // The next click goes on from the restored direction.
    main.lst_AlleVerb_ColumnClick(store::Einheiten);
    QCOMPARE(main.callList().sortOrder(), Qt::AscendingOrder);
    {
        store::Maske maske(file);
        download::AktuelleVerb review(maske, prompter, m_dir->filePath("j"), {});
        QCOMPARE(review.lst_NeueVerb()->columnWidth(store::Datum), 99);
        // The review's extension column has its usual width and not the 31 pixels set in the main
        // window.
        QCOMPARE(review.lst_NeueVerb()->columnWidth(store::Nst),
                 ui::callColumnWidth(review.lst_NeueVerb(), store::Nst));
    }

    // Widths are kept in twips: a larger font widens them in proportion.
    QCOMPARE(Settings::read(ui::kListColumnsKey).split(u',').size(), int(store::ListColumnCount));
    // Twice the scale makes 222 pixels into 444; one pixel is allowed for rounding through twips.
    ui::overrideLayoutScale(ui::layoutScale() * 2);
    // Not loaded on purpose: the widths are in place after construction.
    Main larger(prompter, m_help, m_printer);
    QVERIFY(std::abs(larger.lst_AlleVerb()->columnWidth(store::Rufnummer) - 444) <= 1);

    // Settings that cannot be read leave the design state.
    ui::overrideLayoutScale(std::nullopt);
    // One bad entry makes the whole list of widths unusable. The good ones before it are not
    // applied, as the check on the extension column shows.
    Settings::write(ui::kListColumnsKey, QStringLiteral("1,2,drei"));
    Settings::write(QStringLiteral("Main Geometry"), QStringLiteral("kaputt"));
    Settings::write(QStringLiteral("Sort Column"), QStringLiteral("9"));
    Main fresh(prompter, m_help, m_printer);
    QVERIFY(fresh.Form_Load(false));
    QCOMPARE(fresh.lst_AlleVerb()->columnWidth(store::Nst),
             ui::callColumnWidth(fresh.lst_AlleVerb(), store::Nst));
    // -1 means unsorted; the stored column 9 is not accepted.
    QCOMPARE(fresh.callList().sortColumn(), -1);
    // The design position in twips; at 15 twips a pixel it is 124, 156.
    QCOMPARE(fresh.pos(), QPoint(ui::toPixels(1860), ui::toPixels(2340)));

    // Widths kept by a version without the name columns still hold for the columns they name.
    Settings::write(ui::kListColumnsKey, QStringLiteral("900,600,700,300,2400,800,900"));
    Main earlier(prompter, m_help, m_printer);
    QCOMPARE(earlier.lst_AlleVerb()->columnWidth(store::Rufnummer), ui::toPixels(2400));
}

void TestMain::placeOnScreens_data()
{
    QTest::addColumn<QRect>("kept");
    QTest::addColumn<QRect>("placed");
    // Two screens side by side: 1920 x 1080 and, right of it, 1280 x 1024.
    QTest::newRow("on the first screen") << QRect(100, 100, 800, 600) << QRect(100, 100, 800, 600);
    QTest::newRow("on the second screen") << QRect(2000, 50, 800, 600) << QRect(2000, 50, 800, 600);
    // The size is kept, and the window moves until its right and bottom edges touch the screen's:
    // 1920 - 800 = 1120 and 1080 - 600 = 480.
    QTest::newRow("partly off, top edge in reach: moved wholly onto that screen")
        << QRect(1800, 900, 800, 600) << QRect(1120, 480, 800, 600);
    // 1650 x 1050 does not fit into 1280 x 1024, so the window takes exactly that screen's
    // rectangle.
    QTest::newRow("larger than the screen it is on")
        << QRect(2100, 20, 1650, 1050) << QRect(1920, 0, 1280, 1024);
    // Just 40 of its 800 pixels lie on the first screen, so it moves right to 1920, where the
    // second one begins.
    QTest::newRow("across both, most on the second")
        << QRect(1880, 100, 800, 600) << QRect(1920, 100, 800, 600);
    // Touches no screen, so it is centred on the first: (1920 - 800) / 2 = 560 and (1080 - 600) /
    // 2 = 240.
    QTest::newRow("on a screen that is gone")
        << QRect(4000, 100, 800, 600) << QRect(560, 240, 800, 600);
    // Its bottom edge is at -700 + 600 = -100, still above the screens, so it is centred like a
    // window whose screen has gone.
    QTest::newRow("above every screen") << QRect(100, -700, 800, 600) << QRect(560, 240, 800, 600);
    // Ends at -3000 + 2500 = -500, left of the screens. It falls back to the first one and is cut
    // to that screen's size.
    QTest::newRow("left of every screen, larger than the first")
        << QRect(-3000, 10, 2500, 1500) << QRect(0, 0, 1920, 1080);
}

void TestMain::placeOnScreens()
{
    QFETCH(QRect, kept);
    QFETCH(QRect, placed);
    // The screens are passed in as rectangles, so the rule can be tested without a second monitor.
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    QCOMPARE(ui::placeOnScreens(kept, screens), placed);
}

void TestMain::secondStartBringsWindowToFront()
{
    // Nobody listens yet: the second start finds no one and ends all the same.
    QVERIFY(!app::InstanceChannel::askToShow());

    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    // Plays the running program's side, while askToShow below plays the second start, both in this
    // process.
    app::InstanceChannel channel;
    connect(&channel, &app::InstanceChannel::showRequested, &main, &Main::bringToFront);
    QVERIFY(channel.listen());
    main.showMinimized();
    QTRY_VERIFY(main.isMinimized());

    QVERIFY(app::InstanceChannel::askToShow());
    // The request arrives through the event loop, so the window is restored a little later and the
    // check has to wait.
    QTRY_VERIFY(!main.isMinimized());
    QVERIFY(main.isVisible());
    // The socket is the owner's alone.
    QCOMPARE(QFile::permissions(app::InstanceChannel::socketPath(QStringLiteral("orvan-vuv"))) &
                 (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
             QFile::Permissions());
}

// ShowPrinterSetup does not return until its dialog is closed, so timers that run in the dialog's
// own event loop read it and close it.
void TestMain::printerSetupSaysOk()
{
    // The real dialog: setting up a printer prints nothing, so its button says OK.
    ui::QtPrompter prompter;
    QString title;
    QStringList buttons;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        // Looks again at each tick until a visible print dialog is the active modal window;
        // earlier ticks find nothing and do no harm.
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stops the polling first, so the dialog is read once.
        poll.stop();
        // Gives the dialog another 50 ms before its buttons are read. It is also the timer's
        // context, so nothing runs if it has gone by then.
        QTimer::singleShot(50, dialog, [&, dialog] {
            title = dialog->windowTitle();
            for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>())
                for (QAbstractButton* b : box->buttons())
                    buttons << b->text();
            // Closes the dialog as cancelled, which is why ShowPrinterSetup must return false.
            dialog->reject();
        });
    });
    poll.start(20);
    QPrinter printer;
    QVERIFY(!prompter.ShowPrinterSetup(nullptr, printer));
    QCOMPARE(title, QStringLiteral("Drucker einrichten"));
    QVERIFY2(buttons.contains(QStringLiteral("OK")), qPrintable(buttons.join(u'|')));
    // Checks the English and the German word, since the dialog's own button text depends on the
    // translation loaded.
    QVERIFY2(!buttons.join(u'|').contains(QStringLiteral("Print")) &&
                 !buttons.join(u'|').contains(QStringLiteral("Drucken")),
             qPrintable(buttons.join(u'|')));
}

void TestMain::toolbarEndsRightAtAnyFont_data()
{
    QTest::addColumn<double>("fontFactor");
    QTest::newRow("default font") << 1.0;
    QTest::newRow("1.5 x default font") << 1.5;
}

void TestMain::toolbarEndsRightAtAnyFont()
{
    QFETCH(double, fontFactor);
    // The font belongs to the whole application, so it is kept here and put back after the
    // window's block has ended.
    const QFont before = QApplication::font();
    QFont font = before;
    font.setPointSizeF(before.pointSizeF() * fontFactor);
    QApplication::setFont(font);
    {
        test::ScriptedPrompter prompter;
        Main main(prompter, m_help, m_printer);
        QVERIFY(main.Form_Load(false));
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // Checks the first size as it comes and then a window 150 pixels wider; the gap must
        // follow in both.
        for (int grow : {0, 150}) {
            main.resize(main.width() + grow, main.height());
            QWidget* ende = main.Toolbar()->widgetForAction(main.toolbarButton(13));
            QTRY_VERIFY(ende->isVisible());
            const int right = ende->mapTo(main.centralWidget(), QPoint(ende->width(), 0)).x();
            const int client = main.centralWidget()->width();
            // Measured against the button's own width, because its size changes with the font.
            QVERIFY2(right <= client && right > client - ende->width(),
                     qPrintable(QStringLiteral("ende ends at %1 of %2").arg(right).arg(client)));
        }
    }
    QApplication::setFont(before);
}

void TestMain::listColumnsTakeTheWidth()
{
    const QString file = lastDatabase("namen.mdb", {kCall});
    const QString longName = QStringLiteral("Geschäftsführung Hauptverwaltung");
    {
        // The names are stored before the window opens, and the connection is closed at the end of
        // the block, so the first load already finds them.
        auto db = store::sql::Connection::open(file);
        QVERIFY_OK(db);
        store::ExtensionNames names;
        names.setName(3, longName);
        QVERIFY_OK(store::writeExtensionNames(*db, names));
        store::PhoneBook book;
        // "089" is the beginning of the fixture's number "0891234567", and extension 3 above is
        // the one that made the call, so both name columns have something to show.
        QVERIFY_OK(book.set("089", "Fa. Huber Maschinenbau München"));
        QVERIFY_OK(store::writePhoneBook(*db, book));
    }
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    ui::CallListView* list = main.lst_AlleVerb();
    QHeaderView* header = list->horizontalHeader();
    // Measured in the viewport, so it can be compared directly with the viewport's width; sideways
    // scrolling would shift it.
    const auto rightEdge = [&](int column) {
        return header->sectionViewportPosition(column) + header->sectionSize(column);
    };
    // The first window shows every column, "Betrag" last, without scrolling sideways; the
    // last column ends at the list's edge.
    QTRY_COMPARE(rightEdge(store::Betrag), list->viewport()->width());
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    // The name columns fit their names.
    QVERIFY(header->sectionSize(store::ExtensionNameColumn) >
            list->fontMetrics().horizontalAdvance(longName));
    QVERIFY(
        header->sectionSize(store::PhoneBookNameColumn) >
        list->fontMetrics().horizontalAdvance(QStringLiteral("Fa. Huber Maschinenbau München")));
    // A wider window gives the room to the last column.
    const int betrag = header->sectionSize(store::Betrag);
    const int viewport = list->viewport()->width();
    main.resize(main.width() + 100, main.height());
    QTRY_VERIFY(list->viewport()->width() > viewport);
    QTRY_COMPARE(header->sectionSize(store::Betrag), betrag + list->viewport()->width() - viewport);
    QCOMPARE(rightEdge(store::Betrag), list->viewport()->width());

    // A double click on the right edge of a heading fits the column to its heading and values.
    header->resizeSection(store::Rufnummer, 12);
    // One pixel inside the edge, where the heading takes the press as meant for the column's
    // border.
    const QPoint edge(rightEdge(store::Rufnummer) - 1, header->height() / 2);
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, edge);
    QVERIFY(header->sectionSize(store::Rufnummer) >= header->sectionSizeHint(store::Rufnummer));
    QVERIFY(header->sectionSize(store::Rufnummer) >
            list->fontMetrics().horizontalAdvance(QStringLiteral("0891234567")));
}

void TestMain::contextMenuByKeyboard()
{
    lastDatabase("menue.mdb", {kCall});
    test::ScriptedPrompter prompter;
    Main main(prompter, m_help, m_printer);
    QVERIFY(main.Form_Load(false));
    main.show();
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    // Shift+F10 opens the list's menu of sorts, as the menu key does; Enter on its first entry
    // sorts by date.
    QStringList items;
    // Set up before the key press, since the open menu may hold up the code that follows. The
    // entry is found by its text, so its place in the menu does not matter.
    test::whenShown<QMenu>([&](QMenu* menu) {
        for (QAction* action : menu->actions())
            if (action->text() == u"Nach Datum sortieren")
                menu->setActiveAction(action);
        for (QAction* action : menu->actions())
            items << action->text();
        QTest::keyClick(menu, Qt::Key_Return);
    });
    main.lst_AlleVerb()->setFocus();
    QTest::keyClick(main.lst_AlleVerb(), Qt::Key_F10, Qt::ShiftModifier);
    // Waits for the menu to have been seen before the sort is checked; if it never opens, the case
    // fails here with a clear reason.
    QTRY_VERIFY(items.contains(QStringLiteral("Nach Datum sortieren")));
    QTRY_COMPARE(main.callList().sortColumn(), int(store::Datum));
}

// Covers both places for the socket: the session's runtime folder, and /tmp when the variable is
// not set.
void TestMain::secondStartFromADeepHomeFolder_data()
{
    QTest::addColumn<bool>("runtimeFolder");
    QTest::newRow("in the runtime folder") << true;
    QTest::newRow("without one, in /tmp") << false;
}

void TestMain::secondStartFromADeepHomeFolder()
{
    QFETCH(bool, runtimeFolder);
    // A data folder whose socket path would pass the 108 bytes of a socket's address.
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // The folder's name alone has 130 characters, so any socket path built below it would be too
    // long.
    const QString deep = m_dir->filePath(QString(130, u'd'));
    QVERIFY(QDir().mkpath(deep));
    qputenv("XDG_DATA_HOME", QFile::encodeName(deep));
    if (!runtimeFolder)
        qunsetenv("XDG_RUNTIME_DIR");
    // Puts both variables back even when a check ends the case early, since the environment is
    // shared by the whole process.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", data);
        qputenv("XDG_RUNTIME_DIR", runtime);
    });
    const QString path = app::InstanceChannel::socketPath(QStringLiteral("orvan-vuv"));
    // Counts the encoded bytes, not the characters. Staying under 108 leaves room for the zero
    // byte at the end.
    QVERIFY2(QFile::encodeName(path).size() < 108, qPrintable(path));
    QVERIFY2(
        path.startsWith(runtimeFolder ? QString::fromLocal8Bit(runtime) : QStringLiteral("/tmp/")),
        qPrintable(path));
    app::InstanceChannel channel;
    QSignalSpy shown(&channel, &app::InstanceChannel::showRequested);
    // Listening must come before asking, or askToShow would find no one and return false.
    QVERIFY(channel.listen());
    QVERIFY(app::InstanceChannel::askToShow());
    QTRY_COMPARE(shown.size(), 1);
    // The socket and its folder are the owner's alone.
    const QFile::Permissions others = QFile::ReadOther | QFile::WriteOther | QFile::ExeOther |
                                      QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup;
    QCOMPARE(QFile::permissions(path) & others, QFile::Permissions());
    // The folder is checked as well, with the execute bits included, since on a folder those bits
    // allow others to reach what is inside.
    QCOMPARE(QFile::permissions(QFileInfo(path).absolutePath()) & others, QFile::Permissions());
}

QTEST_MAIN(TestMain)
#include "tst_main.moc"
