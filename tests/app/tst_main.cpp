#include "InstanceGuard.h"
#include "Main.h"
#include "Paths.h"
#include "ScriptedPrompter.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <QToolBar>
#include <QTreeView>

using namespace orvan;
using app::Main;
using app::Settings;

namespace {
const store::CallTexts kCall{"24.12.97", "08:15", "00:03:20", "3", "0891234567", "12", "1,44"};
}

class TestMain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void menuTree();
    void designLayout();
    void firstStartCreatesDefaultDatabase();
    void lastFileIsListed();
    void deletedLastFileAsksBeforeShowing();
    void openDialogSettingsAndCancel();
    void openNonExistentNameAsksAgain();
    void createNewDatabase();
    void createOnExistingFile();
    void createCancel();
    void readFailureWarnsAndKeepsRows();
    void closingStoresLastFile();
    void secondInstanceTouchesNothing();
    void fileNamePart_data();
    void fileNamePart();
    void comPortChoice();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestMain::init()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestMain::menuTree()
{
    test::ScriptedPrompter prompter;
    Main main(prompter);
    QStringList seen;
    for (QAction* menu : main.menuBar()->actions()) {
        QStringList items;
        for (QAction* item : menu->menu()->actions())
            items << (item->isSeparator() ? QStringLiteral("-")
                                          : item->objectName() + u'=' + item->text()
                                                + (item->shortcut().isEmpty() ? QString() : u'/' + item->shortcut().toString())
                                                + (item->isChecked() ? QStringLiteral("*") : QString()));
        seen << menu->text() + QStringLiteral(": ") + items.join(QStringLiteral(", "));
    }
    QCOMPARE(seen, QStringList({
        "&Programm: mnu_createDB=&Neue Datenbank anlegen/Ctrl+N, mnu_openDB=Andere Datenbank ö&ffnen/Ctrl+O, -, "
        "mnu_Download=&Laden der Verbindungsdaten/Ctrl+L, -, mnu_PrinterConfig=Drucker &einrichten, -, mnu_Ende=&Beenden",
        "&Berichte: mnu_Übersicht=Ü&bersicht, mnu_NSt=&Nebenstellen",
        "&Com-Port: mnu_Com(1)=Com &1, mnu_Com(2)=Com &2*",
        "&Hilfe: mnu_HilfeThemen=&Inhalt/F1, -, mnu_Info=I&nfo...",
    }));
}

void TestMain::designLayout()
{
    test::ScriptedPrompter prompter;
    Main main(prompter);
    QVERIFY(main.Form_Load(false));
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // 15 twips a pixel on the offscreen screen (96 DPI).
    QCOMPARE(main.centralWidget()->size(), QSize(477, 257));
    QCOMPARE(main.Frame1()->geometry(), QRect(4, 32, 469, 221));
    QCOMPARE(main.Frame1()->title(), QStringLiteral(" Alle Verbindungen "));
    QCOMPARE(main.lst_AlleVerb()->geometry(), QRect(8, 16, 453, 197));
    QCOMPARE(main.Toolbar()->height(), 28);
    const int widths[] = {610, 390, 525, 125, 1700, 560, 580};
    for (int c = 0; c < 7; ++c)
        QCOMPARE(main.lst_AlleVerb()->columnWidth(c), int(std::lround(widths[c] / 15.0)));
}

void TestMain::firstStartCreatesDefaultDatabase()
{
    test::ScriptedPrompter prompter;
    Main main(prompter);
    QVERIFY(main.Form_Load(false));
    QCOMPARE(main.DatabasePath, app::defaultDatabasePath());
    QVERIFY(main.DatabasePath.endsWith("/Data.mdb"));
    QVERIFY(QFile::exists(main.DatabasePath));
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: Data.mdb]"));
    QCOMPARE(main.callList().rowCount(), 0);
    QVERIFY(prompter.asked.isEmpty());
    // The default database is a full call database: a take-over has somewhere to go.
    QVERIFY(main.maske()->AppendCallRecord(kCall));
    QCOMPARE(test::querySql(main.DatabasePath, "SELECT count(*) FROM sqlite_master WHERE type='view'"), QStringList{"8"});
}

void TestMain::lastFileIsListed()
{
    const QString file = test::makeCallDatabase(m_dir->filePath("büro.mdb"), {kCall, kCall});
    Settings::write(app::kLastFileKey, file);
    test::ScriptedPrompter prompter;
    Main main(prompter);
    QVERIFY(main.Form_Load(false));
    QCOMPARE(main.DatabasePath, file);
    QCOMPARE(main.callList().rowCount(), 2);
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: büro.mdb]"));
    QVERIFY(!QFile::exists(app::defaultDatabasePath()));
}

void TestMain::deletedLastFileAsksBeforeShowing()
{
    const QString gone = m_dir->filePath("weg.mdb");
    Settings::write(app::kLastFileKey, gone);
    test::ScriptedPrompter prompter;
    Main main(prompter);
    bool visibleWhenAsked = true;
    prompter.onAsk = [&](const auto&) { visibleWhenAsked = main.isVisible(); };
    QVERIFY(main.Form_Load(false));
    QCOMPARE(prompter.count("open"), 1);
    QVERIFY(!visibleWhenAsked);
    QCOMPARE(main.DatabasePath, gone);
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: weg.mdb]"));
    QCOMPARE(main.callList().rowCount(), 0);
    QVERIFY(!QFile::exists(gone));
    // With no database open, an append fails instead of going anywhere.
    QVERIFY(!main.maske()->AppendCallRecord(kCall));
}

void TestMain::openDialogSettingsAndCancel()
{
    const QString file = test::makeCallDatabase(m_dir->filePath("a.mdb"), {kCall});
    Settings::write(app::kLastFileKey, file);
    test::ScriptedPrompter prompter;
    Main main(prompter);
    QVERIFY(main.Form_Load(false));
    main.mnu_openDB_Click();
    QCOMPARE(prompter.count("open"), 1);
    const auto& d = prompter.asked.last().dialog;
    QCOMPARE(d.DialogTitle, QStringLiteral("Datenbank öffnen..."));
    QCOMPARE(d.FileName, QStringLiteral("*.mdb"));
    QCOMPARE(d.Filter, QStringLiteral("Datenbank (*.mdb)|*.mdb"));
    QCOMPARE(d.DefaultExt, QStringLiteral("mdb"));
    QCOMPARE(d.InitDir, app::dataFolder());
    QCOMPARE(main.DatabasePath, file);
    QCOMPARE(main.callList().rowCount(), 1);
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: a.mdb]"));
}

void TestMain::openNonExistentNameAsksAgain()
{
    const QString good = test::makeCallDatabase(m_dir->filePath("gut.mdb"), {kCall, kCall, kCall});
    test::ScriptedPrompter prompter;
    Main main(prompter);
    QVERIFY(main.Form_Load(false));
    prompter.filePaths = {m_dir->filePath("gibtsnicht.mdb"), good};
    main.mnu_openDB_Click();
    QCOMPARE(prompter.count("open"), 2);
    QCOMPARE(main.DatabasePath, good);
    QCOMPARE(main.callList().rowCount(), 3);
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: gut.mdb]"));
    QVERIFY(!QFile::exists(m_dir->filePath("gibtsnicht.mdb")));
}

void TestMain::createNewDatabase()
{
    test::ScriptedPrompter prompter;
    Main main(prompter);
    QVERIFY(main.Form_Load(false));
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
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM sqlite_master"), QStringList{"9"});
    // Appends now go into the new file.
    QVERIFY(main.maske()->AppendCallRecord(kCall));
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"1"});
}

void TestMain::createOnExistingFile()
{
    const QString existing = test::makeCallDatabase(m_dir->filePath("alt.mdb"), {kCall, kCall});
    const QStringList before = test::querySql(existing, "SELECT * FROM \"Gesprächsdaten\"");
    test::ScriptedPrompter prompter;
    Main main(prompter);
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
    prompter.filePaths = {letter};
    main.mnu_createDB_Click();
    QCOMPARE(prompter.count("open"), 1);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("Brief"));
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: brief.mdb]"));
}

void TestMain::createCancel()
{
    test::ScriptedPrompter prompter;
    Main main(prompter);
    QVERIFY(main.Form_Load(false));
    const QString before = main.DatabasePath;
    main.mnu_createDB_Click();
    QCOMPARE(main.DatabasePath, before);
    QCOMPARE(prompter.count("message"), 0);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
}

void TestMain::readFailureWarnsAndKeepsRows()
{
    const QString file = test::makeCallDatabase(m_dir->filePath("fremd.mdb"), {kCall, kCall});
    test::execSql(file, "INSERT INTO \"Gesprächsdaten\" (Nst) VALUES ('x'); INSERT INTO \"Gesprächsdaten\" (Nst) VALUES (1)");
    Settings::write(app::kLastFileKey, file);
    test::ScriptedPrompter prompter;
    Main main(prompter);
    QVERIFY(main.Form_Load(false));
    QCOMPARE(main.callList().rowCount(), 2);
    QCOMPARE(prompter.count("message"), 1);
    QCOMPARE(prompter.asked.last().title, QStringLiteral("Warnung"));
    QVERIFY(prompter.asked.last().text.contains("Nst"));
    QVERIFY(prompter.asked.last().text.contains("2 bis dahin"));
    QCOMPARE(test::querySql(file, "SELECT count(*) FROM \"Gesprächsdaten\""), QStringList{"4"});
}

void TestMain::closingStoresLastFile()
{
    const QString file = test::makeCallDatabase(m_dir->filePath("zuletzt.mdb"));
    {
        test::ScriptedPrompter prompter;
        Main main(prompter);
        QVERIFY(main.Form_Load(false));
        prompter.filePaths = {file};
        main.mnu_openDB_Click();
        main.show();
        main.mnu_Ende_Click();
        QVERIFY(!main.isVisible());
    }
    QCOMPARE(Settings::read(app::kLastFileKey), file);
    test::ScriptedPrompter prompter;
    Main again(prompter);
    QVERIFY(again.Form_Load(false));
    QCOMPARE(again.DatabasePath, file);
}

void TestMain::secondInstanceTouchesNothing()
{
    Settings::write(app::kLastFileKey, QStringLiteral("/irgendwo/x.mdb"));
    app::InstanceGuard first;
    QVERIFY(!first.anotherInstanceRuns());
    app::InstanceGuard second;
    QVERIFY(second.anotherInstanceRuns());
    test::ScriptedPrompter prompter;
    {
        Main main(prompter);
        QVERIFY(!main.Form_Load(second.anotherInstanceRuns()));
    }
    QVERIFY(prompter.asked.isEmpty());
    QCOMPARE(Settings::read(app::kLastFileKey), QStringLiteral("/irgendwo/x.mdb"));
    QVERIFY(!QFile::exists(app::defaultDatabasePath()));
}

void TestMain::fileNamePart_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("full path") << "/home/buero/Daten/Data.mdb" << "Data.mdb";
    QTest::newRow("no separator") << "Data.mdb" << "Data.mdb";
    QTest::newRow("ends in separator") << "/home/buero/" << "";
    QTest::newRow("empty") << "" << "";
#ifndef Q_OS_WIN
    QTest::newRow("backslash is part of a name here") << "/tmp/a\\b.mdb" << "a\\b.mdb";
#endif
}

void TestMain::fileNamePart()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(app::fileNamePart(path), name);
    test::ScriptedPrompter prompter;
    Main main(prompter);
    main.DatabasePath = path;
    main.MainCaption();
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvan 308 VUV [Datenbank: ") + name + u']');
}

void TestMain::comPortChoice()
{
    test::ScriptedPrompter prompter;
    Main main(prompter);
    main.mnu_Com_Click(1);
    QCOMPARE(Settings::read(app::kComPortKey), QStringLiteral("1"));
    QVERIFY(main.menuItem("mnu_Com(1)")->isChecked());
    QVERIFY(!main.menuItem("mnu_Com(2)")->isChecked());
}

QTEST_MAIN(TestMain)
#include "tst_main.moc"
