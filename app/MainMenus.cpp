// The main window's menus and its own commands: databases, printer setup, port, help.
#include "app/Main.h"

#include "app/CallListPrint.h"
#include "app/Help.h"
#include "app/Info.h"
#include "app/SchnittstellenDialog.h"
#include "app/ServerDialog.h"
#include "common/Paths.h"
#include "common/Plural.h"
#include "common/Settings.h"
#include "download/core/Com.h"
#include "download/widgets/AnlageDialog.h"
#include "store/CallTable.h"
#include "store/DataControl.h"
#include "store/Names.h"
#include "store/postgres/ServerDatabase.h"
#include "ui/Printer.h"
#include "ui/Prompter.h"

#include <QAction>
#include <QFileInfo>
#include <QMenuBar>

namespace orvan::app {

namespace {

// Shared by opening and creating a database, which differ only in the title and in whether the
// dialog is shown for opening or for saving.
ui::FileDialogSettings databaseDialog(const QString& title)
{
    ui::FileDialogSettings settings;
    settings.DialogTitle = title;
    // The program folder is not writable once installed: start in the data folder.
    settings.InitDir = common::dataFolder();
    settings.FileName = QStringLiteral("*.mdb");
    settings.Filter = QStringLiteral("Datenbank (*.mdb)|*.mdb");
    settings.DefaultExt = QStringLiteral("mdb");
    return settings;
}

// Compares the paths as text without needing the files to exist. DatenbankEinlesen relies on that,
// as it asks about a default database that may still be missing. Symbolic links are not followed,
// so a link and its target count as different files.
bool isSameFile(const QString& a, const QString& b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

// Adds one entry and ties it to a handler without parameters; the lambda drops the checked state
// that triggered carries. The object name is the key by which menuItem finds the entry later, so
// it has to be unique within the window. An empty shortcut sets none.
QAction* Main::addItem(QMenu* menu, const QString& name, const QString& caption,
                       const QKeySequence& shortcut, void (Main::*handler)())
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return action;
}

// Creates the whole menu bar and fills m_com. It has to run before ComPortEinlesen and
// mnu_Com_Click, which use both entries of m_com without testing them.
void Main::buildMenus()
{
    QMenuBar* bar = menuBar();
    QMenu* datei = bar->addMenu(QStringLiteral("&Programm"));
    datei->setObjectName(QStringLiteral("mnu_Datei"));
    addItem(datei, QStringLiteral("mnu_createDB"), QStringLiteral("&Neue Datenbank anlegen"),
            QKeySequence(Qt::CTRL | Qt::Key_N), &Main::mnu_createDB_Click);
    addItem(datei, QStringLiteral("mnu_openDB"), QStringLiteral("Andere Datenbank ö&ffnen"),
            QKeySequence(Qt::CTRL | Qt::Key_O), &Main::mnu_openDB_Click);
    addItem(datei, QStringLiteral("mnu_openServerDB"), QStringLiteral("&Server-Datenbank öffnen…"),
            {}, &Main::mnu_openServerDB_Click);
    datei->addSeparator();
    addItem(datei, QStringLiteral("mnu_Download"), QStringLiteral("&Laden der Verbindungsdaten"),
            QKeySequence(Qt::CTRL | Qt::Key_L), &Main::mnu_Download_Click);
    addItem(datei, QStringLiteral("mnu_Einlesen"), QStringLiteral("Verbindungen e&inlesen…"), {},
            &Main::mnu_Einlesen_Click);
    datei->addSeparator();
    addItem(datei, QStringLiteral("mnu_ListeDrucken"), QStringLiteral("&Verbindungsliste drucken…"),
            QKeySequence(Qt::CTRL | Qt::Key_P), &Main::CallListDrucken);
    addItem(datei, QStringLiteral("mnu_Export"), QStringLiteral("E&xportieren…"), {},
            &Main::mnu_Export_Click);
    addItem(datei, QStringLiteral("mnu_PrinterConfig"), QStringLiteral("Drucker &einrichten"), {},
            &Main::mnu_PrinterConfig_Click);
    datei->addSeparator();
    addItem(datei, QStringLiteral("mnu_Ende"), QStringLiteral("&Beenden"), {},
            &Main::mnu_Ende_Click);

    QMenu* report = bar->addMenu(QStringLiteral("&Berichte"));
    report->setObjectName(QStringLiteral("mnu_Report"));
    addItem(report, QStringLiteral("mnu_Übersicht"), QStringLiteral("Ü&bersicht"), {},
            &Main::mnu_Übersicht_Click);
    addItem(report, QStringLiteral("mnu_NSt"), QStringLiteral("&Nebenstellen"), {},
            &Main::mnu_NSt_Click);
    addItem(report, QStringLiteral("mnu_Statistik"), QStringLiteral("&Statistik…"), {},
            &Main::mnu_Statistik_Click);
    report->addSeparator();
    addItem(report, QStringLiteral("mnu_Privatgespraeche"), QStringLiteral("&Privatgespräche…"), {},
            &Main::mnu_Privatgespraeche_Click);
    addItem(report, QStringLiteral("mnu_PrivatExport"),
            QStringLiteral("Privatgespräche e&xportieren…"), {}, &Main::mnu_PrivatExport_Click);

    QMenu* extras = bar->addMenu(QStringLiteral("&Extras"));
    extras->setObjectName(QStringLiteral("mnu_Extras"));
    addItem(extras, QStringLiteral("mnu_Nebenstellen"), QStringLiteral("&Nebenstellen…"), {},
            &Main::mnu_Nebenstellen_Click);
    addItem(extras, QStringLiteral("mnu_Telefonbuch"), QStringLiteral("&Telefonbuch…"), {},
            &Main::mnu_Telefonbuch_Click);
    addItem(extras, QStringLiteral("mnu_Tarife"), QStringLiteral("T&arife…"), {},
            &Main::mnu_Tarife_Click);
    extras->addSeparator();
    addItem(extras, QStringLiteral("mnu_Kuerzen"), QStringLiteral("Zielnummern &kürzen…"), {},
            &Main::mnu_Kuerzen_Click);
    addItem(extras, QStringLiteral("mnu_Geschuetzt"), QStringLiteral("&Geschützte Rufnummern…"), {},
            &Main::mnu_Geschuetzt_Click);
    extras->addSeparator();
    addItem(extras, QStringLiteral("mnu_Aufbewahrung"), QStringLiteral("&Aufbewahrung…"), {},
            &Main::mnu_Aufbewahrung_Click);
    addItem(extras, QStringLiteral("mnu_Protokoll"), QStringLiteral("&Protokoll…"), {},
            &Main::mnu_Protokoll_Click);

    QMenu* comPort = bar->addMenu(QStringLiteral("&Com-Port"));
    comPort->setObjectName(QStringLiteral("mnu_ComPort"));
    // Port numbers start at 1 and the array at 0, so Com 1 is m_com[0]. Com 2 starts out ticked,
    // in line with the default that ComPortEinlesen takes when no setting is stored.
    for (int i = 1; i <= 2; ++i) {
        QAction* item = comPort->addAction(QStringLiteral("Com &%1").arg(i));
        item->setObjectName(QStringLiteral("mnu_Com(%1)").arg(i));
        item->setCheckable(true);
        item->setChecked(i == 2);
        // The port is captured by value, so each entry keeps its own number after the loop. The
        // signal comes from a user's click but not from setChecked, so ComPortEinlesen can set the
        // ticks without causing the setting to be written.
        connect(item, &QAction::triggered, this, [this, i] { mnu_Com_Click(i); });
        m_com[i - 1] = item;
    }
    addItem(comPort, QStringLiteral("mnu_Schnittstellen"), QStringLiteral("&Schnittstellen…"), {},
            &Main::mnu_Schnittstellen_Click);
    comPort->addSeparator();
    addItem(comPort, QStringLiteral("mnu_Anlage"), QStringLiteral("&Anlage…"), {},
            &Main::mnu_Anlage_Click);

    QMenu* hilfe = bar->addMenu(QStringLiteral("&Hilfe"));
    hilfe->setObjectName(QStringLiteral("mnu_Hilfe"));
    addItem(hilfe, QStringLiteral("mnu_HilfeThemen"), QStringLiteral("&Inhalt"),
            QKeySequence(Qt::Key_F1), &Main::mnu_HilfeThemen_Click);
    hilfe->addSeparator();
    addItem(hilfe, QStringLiteral("mnu_Info"), QStringLiteral("I&nfo..."), {},
            &Main::mnu_Info_Click);
}

// Searches all levels below the window, so entries inside the menus are found too. The result is
// null for an unknown name.
QAction* Main::menuItem(const QString& name) const
{
    return findChild<QAction*>(name);
}

// Sends the toolbar's buttons to the same handlers as the menu entries, so both behave alike. The
// key "suchen" toggles the filter row instead, and an unknown key does nothing.
void Main::Toolbar_ButtonClick(const QString& key)
{
    if (key == u"download")
        mnu_Download_Click();
    else if (key == u"neu")
        mnu_createDB_Click();
    else if (key == u"öffnen")
        mnu_openDB_Click();
    else if (key == u"drucken")
        CallListDrucken();
    else if (key == u"info")
        mnu_Info_Click();
    else if (key == u"help")
        mnu_HilfeThemen_Click();
    else if (key == u"ende")
        mnu_Ende_Click();
    else if (key == u"suchen")
        showFilterRow(!filterRowShown());
}

// Waits for a list that is still loading, as the preview would otherwise be built from only part
// of the calls.
void Main::CallListDrucken()
{
    waitForCallList();
    showCallListPreview(this, m_prompter, m_printer, *m_calls, DatabasePath);
}

// Creates the store::Maske on first use and returns the same one from then on, so callers share
// one open database through its Data member. The result of the first load is dropped here;
// DatenbankEinlesen refreshes Data itself and deals with a failure there.
store::Maske& Main::loadMaske()
{
    if (!m_maske) {
        const QString defaultPath = common::defaultDatabasePath();
        m_maske = std::make_unique<store::Maske>(defaultPath);
        // Its first load opens the built-in default database, if there is one.
        if (QFileInfo::exists(defaultPath))
            (void)m_maske->load();
    }
    return *m_maske;
}

// Opens the database named by DatabasePath and starts filling the list; opening, creating and
// converting a database all end here. The order is fixed: open, remember the path, read the names,
// load the calls. When opening fails, the ways out call this method again with another path.
void Main::DatenbankEinlesen()
{
    // Emptied before anything can fail, so the old database's calls never stay listed under a new
    // path.
    m_calls->clear();
    store::Maske& maske = loadMaske();
    const QString defaultPath = common::defaultDatabasePath();
    // An empty path stands for the built-in default database. Once that has opened, DatabasePath
    // holds its real path.
    const QString path = DatabasePath.isEmpty() ? defaultPath : DatabasePath;
    // The built-in default database is made where it is missing, so that there is always a
    // database to take downloaded calls into.
    if (isSameFile(path, defaultPath) && !QFileInfo::exists(path))
        (void)store::createCallDatabase(path);

    // Handler A: the database cannot be opened.
    maske.Data.DatabaseName = path;
    if (Status opened = maske.Data.Refresh(); !opened) {
        // Set before asking, so that the window already refers to the database that failed while
        // the dialogs are open.
        DatabasePath = path;
        // A successful conversion and a newly chosen database have both been read in by a nested
        // call of this method. The return below keeps this outer call from going on with the path
        // that failed. If the user cancels the file dialog, the list stays empty.
        if (!offerJetConversion(path))
            mnu_openDB_Click();
        return;
    }
    DatabasePath = maske.Data.DatabaseName;
    // Remembered at once, not only on a clean exit: after a crash the next start offers a
    // download's calls for the database that was open, not for the one before it.
    if (common::Settings::read(common::kLastFileKey) != DatabasePath)
        common::Settings::write(common::kLastFileKey, DatabasePath);

    // The names and the number of digits to shorten are handed to the list before it starts
    // loading, so the first rows can already be shown with them.
    readNames();

    // Handler B: a failure while reading; the rows read so far stay listed. A large table is
    // listed from its first rows at once and told about once it is read whole.
    if (Status read = m_calls->startLoad(maske); !read)
        tellReadFailure(read);

    ui::warnAboutNetworkDrive(m_prompter, this, DatabasePath);
}

// Words the message for two kinds of failure. Without skipped rows the reading broke off, and the
// text speaks of the calls read until then; with skipped rows it speaks of the readable ones. A
// list of 250 calls without skipped rows gives "Es werden nur die 250 bis dahin gelesenen
// Verbindungen angezeigt."
void Main::tellReadFailure(const Status& read)
{
    // The file name and error text are filled in by one arg call with two values, and the row
    // count goes only into the second part before the parts are joined. A percent sign in a name
    // or an error therefore cannot be mistaken for a placeholder.
    m_prompter.message(
        this,
        QStringLiteral("Die Datenbank \"%1\" konnte nicht vollständig gelesen werden:\r\r%2\r\r")
                .arg(common::fileNamePart(DatabasePath), read.error()) +
            (m_calls->skipped().empty()
                 ? common::plural(m_calls->rowCount(),
                                  QStringLiteral("Es wird nur die %1 bis dahin gelesene "
                                                 "Verbindung angezeigt."),
                                  QStringLiteral("Es werden nur die %1 bis dahin gelesenen "
                                                 "Verbindungen angezeigt."))
                 : common::plural(m_calls->rowCount(),
                                  QStringLiteral("Es wird die %1 lesbare Verbindung angezeigt."),
                                  QStringLiteral("Es werden die %1 lesbaren Verbindungen "
                                                 "angezeigt.")))
                .arg(m_calls->rowCount()),
        QStringLiteral("Warnung"), ui::Icon::Information);
}

// Reads extension names and phone book from the database that DatenbankEinlesen has just opened
// and passes them to the list. The two are independent: if one cannot be read, the list gets an
// empty set for it and still uses the other. If both fail, the message names the error of the
// extensions.
void Main::readNames()
{
    store::Maske& maske = loadMaske();
    auto extensions = store::readExtensionNames(maske.Data);
    auto book = store::readPhoneBook(maske.Data);
    // Read on every start and every database, so that an unreadable value is told at once.
    const common::ShortenSetting shorten = ui::shortenSetting(m_prompter, this);
    // Zero digits means no shortening in the list. With 3 digits set but shortening on screen
    // switched off, the list gets 0, while mnu_Export_Click still passes on the 3.
    const int digits = shorten.onScreen ? shorten.digits : 0;
    m_calls->setNaming(extensions ? *extensions : store::ExtensionNames(),
                       book ? *book : store::PhoneBook(), digits);
    showNameColumns();
    fitNameColumns();
    // A database of an older version simply has no names; only a table that cannot be read
    // is worth a word.
    if (!extensions || !book)
        m_prompter.message(this,
                           QStringLiteral("Die Namen der Datenbank \"%1\" können nicht gelesen "
                                          "werden:\r\r%2\r\rDie Verbindungen werden ohne Namen "
                                          "angezeigt.")
                               .arg(common::fileNamePart(DatabasePath),
                                    !extensions ? extensions.error() : book.error()),
                           QStringLiteral("Warnung"), ui::Icon::Information);
}

void Main::mnu_openDB_Click()
{
    const QString chosen =
        m_prompter.ShowOpen(this, databaseDialog(QStringLiteral("Datenbank öffnen...")));
    if (chosen.isEmpty())
        return; // cancel: path, caption and list stay as they are
    DatabasePath = chosen;
    MainCaption();
    DatenbankEinlesen();
}

// Opens a database on a server. The dialog starts with the current address if the open database is
// already a server's, and otherwise empty.
void Main::mnu_openServerDB_Click()
{
    ServerDialog dialog(store::postgres::isServerLocation(DatabasePath) ? DatabasePath : QString(),
                        this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Tried first, so that an address that does not open is named and the list stays as it is.
    store::DataControl probe;
    // The trial uses its own DataControl, read-only, and not the one from loadMaske. A failed
    // attempt therefore leaves the open database, DatabasePath and the list untouched.
    probe.DatabaseName = dialog.address();
    probe.RecordSource = store::kCallTable;
    probe.ReadOnly = true;
    if (Status opened = probe.Refresh(); !opened) {
        m_prompter.message(this, opened.error(), QStringLiteral("Server-Datenbank öffnen"),
                           ui::Icon::Warning);
        return;
    }
    // The trial connection is given up before DatenbankEinlesen opens the same address again
    // through the shared control.
    probe.close();
    DatabasePath = dialog.address();
    MainCaption();
    DatenbankEinlesen();
}

// Asks for a file and creates an empty call database there. It only sets DatabasePath; reading the
// database in is left to the caller. A cancel changes nothing.
void Main::NewDatabase()
{
    const QString chosen =
        m_prompter.ShowSave(this, databaseDialog(QStringLiteral("Datenbank anlegen...")));
    if (chosen.isEmpty())
        return;
    // Set before the file is created, so it names the new file even when creating fails.
    // DatenbankEinlesen then tries that path and, if it does not open, goes on to ask for another.
    DatabasePath = chosen;
    if (Status created = store::createCallDatabase(chosen); !created)
        m_prompter.message(this, QStringLiteral("Datenbank kann nicht angelegt werden"),
                           QStringLiteral("Datenbank anlegen"), ui::Icon::Critical);
}

// DatenbankEinlesen runs in every case, so after a cancel the database that was open before is
// read again. The caption comes last because reading can still change DatabasePath, for instance
// when the user has to choose another file.
void Main::mnu_createDB_Click()
{
    NewDatabase();
    DatenbankEinlesen();
    MainCaption();
}

// The settings are kept in m_printer, the same object that CallListDrucken hands to the preview,
// and are stored for later only when the setup dialog reports success.
void Main::mnu_PrinterConfig_Click()
{
    // Cancel and failure leave everything as it was, without a word.
    if (m_prompter.ShowPrinterSetup(this, m_printer))
        ui::rememberPrinterSettings(m_printer);
}

// Goes through the window's normal closing, so whatever the close event does or refuses applies
// here as well.
void Main::mnu_Ende_Click()
{
    close();
}

// The result is not needed, as the dialog writes its settings itself when OK is pressed.
void Main::mnu_Schnittstellen_Click()
{
    SchnittstellenDialog dialog(this);
    dialog.exec();
}

void Main::mnu_Anlage_Click()
{
    if (download::editSource(this, m_prompter))
        showSourceState();
}

// Stores the chosen port, moves the tick and passes the port to m_Com. Every index other than 1 is
// taken as port 2.
void Main::mnu_Com_Click(int index)
{
    const int port = index == 1 ? 1 : 2;
    // Written on every click, also when the port was chosen already.
    common::Settings::write(common::kComPortKey, QString::number(port));
    // The entries do not exclude each other by themselves, and a click on the ticked one removes
    // its tick. Setting both here leaves exactly one ticked in either case.
    m_com[0]->setChecked(port == 1);
    m_com[1]->setChecked(port == 2);
    m_Com->CommPort = port;
}

// Reports the port that m_Com is set to now, without looking at the stored setting.
int Main::comPortNumber() const
{
    return m_Com->CommPort;
}

// Takes the stored port over into the menu and m_Com without writing it back. Only the exact text
// "1" selects port 1; a missing setting, "2" or anything else, such as "3", gives port 2. The
// menus have to be built first.
void Main::ComPortEinlesen()
{
    const int port =
        common::Settings::read(common::kComPortKey, QStringLiteral("2")) == u"1" ? 1 : 2;
    m_com[0]->setChecked(port == 1);
    m_com[1]->setChecked(port == 2);
    m_Com->CommPort = port;
}

void Main::mnu_HilfeThemen_Click()
{
    HelpContents();
}

void Main::mnu_Info_Click()
{
    Info box(this);
    box.exec();
}

} // namespace orvan::app
