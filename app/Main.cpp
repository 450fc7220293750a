#include "Main.h"

#include "CallTable.h"
#include "Paths.h"
#include "Prompter.h"
#include "Settings.h"
#include "Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenuBar>
#include <QToolBar>
#include <QTreeView>

namespace orvan::app {

namespace {

// Main window design geometry, client area, in twips.
constexpr int kDesignLeft = 1860;
constexpr int kDesignTop = 2340;
constexpr int kDesignWidth = 7155;
constexpr int kDesignHeight = 3855;
constexpr int kToolbarHeight = 420;

ui::FileDialogSettings databaseDialog(const QString& title)
{
    ui::FileDialogSettings settings;
    settings.DialogTitle = title;
    // The program folder is not writable once installed: start in the data folder.
    settings.InitDir = dataFolder();
    settings.FileName = QStringLiteral("*.mdb");
    settings.Filter = QStringLiteral("Datenbank (*.mdb)|*.mdb");
    settings.DefaultExt = QStringLiteral("mdb");
    return settings;
}

bool isSameFile(const QString& a, const QString& b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

Main::Main(ui::Prompter& prompter, QWidget* parent) : QMainWindow(parent), m_prompter(prompter)
{
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Orvan 308 Verbindungs-Daten-Verwaltung"));
    m_calls = new store::CallListModel(this);
    buildMenus();
    buildClientArea();
    move(ui::toPixels(kDesignLeft), ui::toPixels(kDesignTop));
    resize(ui::toPixels(kDesignWidth), ui::toPixels(kDesignHeight) + menuBar()->sizeHint().height());
}

Main::~Main() = default;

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

void Main::buildMenus()
{
    QMenuBar* bar = menuBar();
    QMenu* datei = bar->addMenu(QStringLiteral("&Programm"));
    datei->setObjectName(QStringLiteral("mnu_Datei"));
    addItem(datei, QStringLiteral("mnu_createDB"), QStringLiteral("&Neue Datenbank anlegen"),
            QKeySequence(Qt::CTRL | Qt::Key_N), &Main::mnu_createDB_Click);
    addItem(datei, QStringLiteral("mnu_openDB"), QStringLiteral("Andere Datenbank ö&ffnen"),
            QKeySequence(Qt::CTRL | Qt::Key_O), &Main::mnu_openDB_Click);
    datei->addSeparator();
    addItem(datei, QStringLiteral("mnu_Download"), QStringLiteral("&Laden der Verbindungsdaten"),
            QKeySequence(Qt::CTRL | Qt::Key_L), &Main::mnu_Download_Click);
    datei->addSeparator();
    addItem(datei, QStringLiteral("mnu_PrinterConfig"), QStringLiteral("Drucker &einrichten"), {},
            &Main::mnu_PrinterConfig_Click);
    datei->addSeparator();
    addItem(datei, QStringLiteral("mnu_Ende"), QStringLiteral("&Beenden"), {}, &Main::mnu_Ende_Click);

    QMenu* report = bar->addMenu(QStringLiteral("&Berichte"));
    report->setObjectName(QStringLiteral("mnu_Report"));
    addItem(report, QStringLiteral("mnu_Übersicht"), QStringLiteral("Ü&bersicht"), {}, &Main::mnu_Übersicht_Click);
    addItem(report, QStringLiteral("mnu_NSt"), QStringLiteral("&Nebenstellen"), {}, &Main::mnu_NSt_Click);

    QMenu* comPort = bar->addMenu(QStringLiteral("&Com-Port"));
    comPort->setObjectName(QStringLiteral("mnu_ComPort"));
    for (int i = 1; i <= 2; ++i) {
        QAction* item = comPort->addAction(QStringLiteral("Com &%1").arg(i));
        item->setObjectName(QStringLiteral("mnu_Com(%1)").arg(i));
        item->setCheckable(true);
        item->setChecked(i == 2);
        connect(item, &QAction::triggered, this, [this, i] { mnu_Com_Click(i); });
        m_com[i - 1] = item;
    }

    QMenu* hilfe = bar->addMenu(QStringLiteral("&Hilfe"));
    hilfe->setObjectName(QStringLiteral("mnu_Hilfe"));
    addItem(hilfe, QStringLiteral("mnu_HilfeThemen"), QStringLiteral("&Inhalt"), QKeySequence(Qt::Key_F1),
            &Main::mnu_HilfeThemen_Click);
    hilfe->addSeparator();
    addItem(hilfe, QStringLiteral("mnu_Info"), QStringLiteral("I&nfo..."), {}, &Main::mnu_Info_Click);
}

void Main::buildClientArea()
{
    m_client = new QWidget(this);
    setCentralWidget(m_client);

    m_toolbar = new QToolBar(m_client);
    m_toolbar->setObjectName(QStringLiteral("Toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setGeometry(0, 0, ui::toPixels(kDesignWidth), ui::toPixels(kToolbarHeight));

    m_frame = new QGroupBox(QStringLiteral(" Alle Verbindungen "), m_client);
    m_frame->setObjectName(QStringLiteral("Frame1"));
    ui::placeTwips(m_frame, 180, 1200, 7035, 3315);

    m_list = new QTreeView(m_frame);
    m_list->setObjectName(QStringLiteral("lst_AlleVerb"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setItemsExpandable(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setModel(m_calls);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setMinimumSectionSize(1);
    m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < store::CallColumnCount; ++c)
        m_list->setColumnWidth(c, ui::toPixels(store::kListColumns[size_t(c)].widthTwips));
    ui::placeTwips(m_list, 120, 240, 6795, 2955);
}

QAction* Main::menuItem(const QString& name) const
{
    return findChild<QAction*>(name);
}

bool Main::Form_Load(bool anotherInstanceRuns)
{
    if (anotherInstanceRuns)
        return false;
    DatabasePath = Settings::read(kLastFileKey);
    DatenbankEinlesen();
    MainCaption();
    m_frame->move(ui::toPixels(60), ui::toPixels(480));
    return true;
}

void Main::MainCaption()
{
    setWindowTitle(QStringLiteral("Orvan 308 VUV [Datenbank: ") + fileNamePart(DatabasePath) + u']');
}

store::Maske& Main::loadMaske()
{
    if (!m_maske) {
        const QString defaultPath = defaultDatabasePath();
        m_maske = std::make_unique<store::Maske>(defaultPath);
        // Its first load opens the built-in default database, if there is one.
        if (QFileInfo::exists(defaultPath))
            (void)m_maske->load();
    }
    return *m_maske;
}

void Main::DatenbankEinlesen()
{
    m_calls->clear();
    store::Maske& maske = loadMaske();
    const QString defaultPath = defaultDatabasePath();
    const QString path = DatabasePath.isEmpty() ? defaultPath : DatabasePath;
    // The built-in default database is made where it is missing, so that there is always a
    // database to take downloaded calls into.
    if (isSameFile(path, defaultPath) && !QFileInfo::exists(path))
        (void)store::createCallDatabase(path);

    // Handler A: the database cannot be opened.
    maske.Data.DatabaseName = path;
    if (Status opened = maske.Data.Refresh(); !opened) {
        DatabasePath = path;
        mnu_openDB_Click();
        return;
    }
    DatabasePath = maske.Data.DatabaseName;

    // Handler B: a failure while reading; the rows read so far stay listed.
    if (Status read = m_calls->load(maske); !read)
        m_prompter.message(this,
                           QStringLiteral("Die Datenbank \"%1\" konnte nicht vollständig gelesen werden:\r\r%2\r\r"
                                          "Es werden nur die %3 bis dahin gelesenen Verbindungen angezeigt.")
                               .arg(fileNamePart(DatabasePath), read.error())
                               .arg(m_calls->rowCount()),
                           QStringLiteral("Warnung"), ui::Icon::Information);
}

void Main::mnu_openDB_Click()
{
    const QString chosen = m_prompter.ShowOpen(this, databaseDialog(QStringLiteral("Datenbank öffnen...")));
    if (chosen.isEmpty())
        return; // cancel: path, caption and list stay as they are
    DatabasePath = chosen;
    MainCaption();
    DatenbankEinlesen();
}

void Main::NewDatabase()
{
    const QString chosen = m_prompter.ShowSave(this, databaseDialog(QStringLiteral("Datenbank anlegen...")));
    if (chosen.isEmpty())
        return;
    DatabasePath = chosen;
    if (Status created = store::createCallDatabase(chosen); !created)
        m_prompter.message(this, QStringLiteral("Datenbank kann nicht angelegt werden"),
                           QStringLiteral("Datenbank anlegen"), ui::Icon::Critical);
}

void Main::mnu_createDB_Click()
{
    NewDatabase();
    DatenbankEinlesen();
    MainCaption();
}

void Main::mnu_PrinterConfig_Click() {}

void Main::mnu_Ende_Click()
{
    close();
}

void Main::mnu_Com_Click(int index)
{
    const int port = index == 1 ? 1 : 2;
    Settings::write(kComPortKey, QString::number(port));
    m_com[0]->setChecked(port == 1);
    m_com[1]->setChecked(port == 2);
}

void Main::mnu_HilfeThemen_Click() {}

void Main::mnu_Info_Click() {}

void Main::applyLayoutRules()
{
    // The rules subtract fixed offsets from the window's outer size as the design gives it
    // (borders 120 twips wide, title and menu bar 690 high in all); here they are applied to
    // the client area, so the design size gives the design layout on any window frame.
    const int width = ui::toTwips(m_client->width()) + 120;
    const int height = ui::toTwips(m_client->height()) + 690;
    const auto apply = [](int value, auto set) {
        if (value >= 0)
            set(ui::toPixels(value));
    };
    apply(height - 1230, [this](int h) { m_frame->resize(m_frame->width(), h); });
    apply(width - 240, [this](int w) { m_frame->resize(w, m_frame->height()); });
    apply(height - 1590, [this](int h) { m_list->resize(m_list->width(), h); });
    apply(width - 480, [this](int w) { m_list->resize(w, m_list->height()); });
    m_toolbar->resize(m_client->width(), m_toolbar->height());
}

void Main::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    applyLayoutRules();
}

void Main::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    Settings::write(kLastFileKey, DatabasePath);
}

void Main::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    event->accept();
    QCoreApplication::exit(0);
}

} // namespace orvan::app
