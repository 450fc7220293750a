#include "app/Main.h"

#include "app/FilterRow.h"
#include "app/Help.h"
#include "common/Paths.h"
#include "common/Plural.h"
#include "common/Settings.h"
#include "download/core/CollectorState.h"
#include "download/core/Com.h"
#include "download/core/ExternalChanges.h"
#include "download/core/SourceSettings.h"
#include "reports/widgets/Report.h"
#include "reports/widgets/StatisticsWindow.h"
#include "store/CallTable.h"
#include "store/postgres/ServerDatabase.h"
#include "ui/CallListView.h"
#include "ui/Icons.h"
#include "ui/Prompter.h"
#include "ui/Twips.h"
#include "ui/WindowMemory.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace orvan::app {

namespace {

// Main window design geometry, client area, in twips.
constexpr int kDesignLeft = 1860;
constexpr int kDesignTop = 2340;
constexpr int kDesignWidth = 7155;
constexpr int kDesignHeight = 3855;
constexpr int kToolbarHeight = 420;
constexpr int kPlaceholderDesignWidth = 3850;
// Outer size minus client size with standard borders, title bar and menu bar.
constexpr int kFrameWidth = 120;
constexpr int kFrameHeight = 690;
// The filter row above the frame, when shown, and the toolbar button that shows it; the gap
// in the toolbar gives up that button's width so that "ende" stays at the right end.
constexpr int kFilterRowHeight = 720;
constexpr int kFilterButtonWidth = 360;

const QString kGeometryKey = QStringLiteral("Main Geometry");
const QString kMaximizedKey = QStringLiteral("Main Maximized");
const QString kSortColumnKey = QStringLiteral("Sort Column");
const QString kSortDescendingKey = QStringLiteral("Sort Descending");

enum class ButtonStyle { Separator, Button, Placeholder };
struct ToolbarButton
{
    ButtonStyle style;
    const char16_t* key;
    const char16_t* tooltip;
    int image;
    // What a screen reader adds to the name: the menu item that does the same.
    const char16_t* description;
};
constexpr ToolbarButton kToolbarButtons[] = {
    {ButtonStyle::Separator, u"", u"", 0, u""},
    {ButtonStyle::Button, u"neu", u"Datenbank anlegen", 6,
     u"Programm, Neue Datenbank anlegen (Strg+N)"},
    {ButtonStyle::Button, u"öffnen", u"Datenbank öffnen", 7,
     u"Programm, Andere Datenbank öffnen (Strg+O)"},
    {ButtonStyle::Separator, u"", u"", 0, u""},
    {ButtonStyle::Button, u"drucken", u"Drucken", 8,
     u"Programm, Verbindungsliste drucken (Strg+P)"},
    {ButtonStyle::Separator, u"", u"", 0, u""},
    {ButtonStyle::Button, u"download", u"Daten von Anlage holen", 1,
     u"Programm, Laden der Verbindungsdaten (Strg+L)"},
    {ButtonStyle::Separator, u"", u"", 0, u""},
    {ButtonStyle::Placeholder, u"", u"", 0, u""},
    {ButtonStyle::Button, u"info", u"Info", 3, u"Hilfe, Info über Orvan 308 VUV"},
    {ButtonStyle::Button, u"help", u"Hilfe", 4, u"Hilfe, Inhalt (F1)"},
    {ButtonStyle::Separator, u"", u"", 0, u""},
    {ButtonStyle::Button, u"ende", u"Programm beenden", 5, u"Programm, Beenden"},
};

} // namespace

Main::Main(ui::Prompter& prompter, HelpEngine& help, QPrinter& printer, QWidget* parent)
    : QMainWindow(parent), m_prompter(prompter), m_help(help), m_printer(printer)
{
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Orvan 308 Verbindungs-Daten-Verwaltung"));
    setWindowIcon(ui::programIcon());
    m_calls = new store::CallListModel(this);
    m_Com = std::make_unique<download::Com>();
    m_Report = std::make_unique<reports::Report>(prompter, printer);
    buildMenus();
    buildClientArea();
    m_totals = new QLabel(this);
    m_totals->setObjectName(QStringLiteral("Summen"));
    statusBar()->setSizeGripEnabled(true);
    statusBar()->addWidget(m_totals, 1);
    m_source = new QLabel(this);
    m_source->setObjectName(QStringLiteral("Anlagenzustand"));
    // A long text never widens the window: it is cut, and shown whole as the tip.
    m_source->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addPermanentWidget(m_source, 1);
    auto* sourceTimer = new QTimer(this);
    connect(sourceTimer, &QTimer::timeout, this, &Main::showSourceState);
    sourceTimer->start(30000);
    showSourceState();
    connect(m_calls, &QAbstractItemModel::modelReset, this, &Main::showTotals);
    connect(m_calls, &QAbstractItemModel::layoutChanged, this, &Main::showTotals);
    connect(m_calls, &store::CallListModel::loadFinished, this, [this] {
        if (!m_calls->loadResult())
            tellReadFailure(m_calls->loadResult());
    });
    showTotals();
    // Calls the command-line companion (or another PC, on a server database) stores while this
    // window is open are listed too, within two seconds: a look each second costs a query of
    // the file's version, or on a server only reading what arrived on the connection.
    auto* external = new download::ExternalChanges(
        [this] { return m_maske.get(); },
        [] { return QApplication::activeModalWidget() == nullptr; }, 1000, this);
    connect(external, &download::ExternalChanges::changed, this, &Main::DatenbankEinlesen);
    connect(m_calls, &QAbstractItemModel::modelReset, external, &download::ExternalChanges::sync);
    move(ui::toPixels(kDesignLeft), ui::toPixels(kDesignTop));
    resize(ui::toPixels(kDesignWidth), ui::toPixels(kDesignHeight) +
                                           menuBar()->sizeHint().height() +
                                           statusBar()->sizeHint().height());
}

Main::~Main() = default;

void Main::buildClientArea()
{
    m_client = new QWidget(this);
    setCentralWidget(m_client);

    m_toolbar = new QToolBar(m_client);
    m_toolbar->setObjectName(QStringLiteral("Toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setAccessibleName(QStringLiteral("Symbolleiste"));
    m_toolbar->setGeometry(0, 0, ui::toPixels(kDesignWidth), ui::toPixels(kToolbarHeight));
    buildToolbar();

    m_frame = new QGroupBox(QStringLiteral(" Alle Verbindungen "), m_client);
    m_frame->setObjectName(QStringLiteral("Frame1"));
    ui::placeTwips(m_frame, 180, 1200, 7035, 3315);

    m_list = new ui::CallListView(m_frame);
    m_list->setObjectName(QStringLiteral("lst_AlleVerb"));
    m_list->setModel(m_calls);
    // The view never sorts by itself: a header click goes through SortDescending.
    m_list->setSortingEnabled(false);
    m_list->horizontalHeader()->setSectionsClickable(true);
    m_list->horizontalHeader()->setSortIndicatorShown(true);
    m_list->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { lst_AlleVerb_ColumnClick(column); });
    ui::fitCallColumns(m_list);
    // The name columns stand beside what they name: the extension's after "Tln", the phone
    // book's after "Rufnummer"; they are hidden while there are no names.
    for (int c : {int(store::ExtensionNameColumn), int(store::PhoneBookNameColumn)})
        m_list->horizontalHeader()->resizeSection(c, ui::toPixels(1200));
    m_list->horizontalHeader()->moveSection(store::ExtensionNameColumn, store::Nst + 1);
    m_list->horizontalHeader()->moveSection(store::PhoneBookNameColumn, store::Rufnummer + 2);
    new ui::ColumnMemory(m_list, ui::kListColumnsKey);
    showNameColumns();
    ui::placeTwips(m_list, 120, 240, 6795, 2955);
    // A header click needs the mouse: the same sort by Ctrl+1 to Ctrl+7, also listed in the
    // list's context menu (menu key or Shift+F10).
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (int c = 0; c < store::CallColumnCount; ++c) {
        auto* sortBy =
            new QAction(QStringLiteral("Nach %1 sortieren")
                            .arg(QString::fromUtf16(store::kListColumns[size_t(c)].heading)),
                        m_list);
        sortBy->setObjectName(QStringLiteral("Sort_%1").arg(c + 1));
        sortBy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + c)));
        connect(sortBy, &QAction::triggered, this, [this, c] { lst_AlleVerb_ColumnClick(c); });
        m_list->addAction(sortBy);
    }
    // Several calls at once are marked private.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* privat =
        new QAction(QStringLiteral("Als &privat markieren / Markierung aufheben"), m_list);
    privat->setObjectName(QStringLiteral("Privat"));
    privat->setShortcut(QKeySequence(Qt::Key_F8));
    privat->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(privat, &QAction::triggered, this, &Main::Privat_Click);
    m_list->addAction(privat);
    m_list->setAccessibleName(QStringLiteral("Alle Verbindungen"));
    // A screen reader learns the number of calls and the order from the description.
    const auto describe = [this] { m_list->setAccessibleDescription(callListDescription()); };
    connect(m_calls, &QAbstractItemModel::modelReset, this, describe);
    connect(m_calls, &QAbstractItemModel::rowsInserted, this, describe);
    connect(m_calls, &QAbstractItemModel::rowsRemoved, this, describe);
    connect(m_calls, &QAbstractItemModel::layoutChanged, this, describe);
    describe();

    m_filterRow = new FilterRow(m_client);
    m_filterRow->hide();
    connect(m_filterRow, &FilterRow::changed, this, &Main::applyFilter);
    m_filterAction = new QAction(QStringLiteral("Suchen"), this);
    m_filterAction->setObjectName(QStringLiteral("Suchen"));
    m_filterAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    addAction(m_filterAction);
    // Ctrl+F goes to the row (showing it first); the toolbar button shows and hides it.
    connect(m_filterAction, &QAction::triggered, this, [this] { showFilterRow(true); });
    // Esc belongs to the filter row only while it shows.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, [this] { showFilterRow(false); });
}

QString Main::callListDescription() const
{
    const int rows = m_calls->rowCount();
    QString text = rows == 0 ? QStringLiteral("Keine Verbindungen") : common::verbindungen(rows);
    const int column = m_calls->sortColumn();
    if (column >= 0 && column < store::CallColumnCount)
        text +=
            QStringLiteral(", sortiert nach %1, %2")
                .arg(QString::fromUtf16(store::kListColumns[size_t(column)].heading),
                     m_calls->sortOrder() == Qt::DescendingOrder ? QStringLiteral("absteigend")
                                                                 : QStringLiteral("aufsteigend"));
    return text;
}

void Main::buildToolbar()
{
    m_toolbar->setIconSize(QSize(16, 16));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (const ToolbarButton& b : kToolbarButtons) {
        QAction* action = nullptr;
        switch (b.style) {
        case ButtonStyle::Separator:
            action = m_toolbar->addSeparator();
            break;
        case ButtonStyle::Placeholder:
            m_placeholder = new QWidget(m_toolbar);
            m_placeholder->setObjectName(QStringLiteral("Placeholder"));
            m_placeholder->setFixedSize(ui::twipsSize(kPlaceholderDesignWidth, 330));
            action = m_toolbar->addWidget(m_placeholder);
            break;
        case ButtonStyle::Button: {
            const QString key = QString::fromUtf16(b.key);
            action = m_toolbar->addAction(ui::toolbarImage(b.image), QString());
            action->setObjectName(QStringLiteral("Toolbar_") + key);
            action->setData(key);
            action->setToolTip(QString::fromUtf16(b.tooltip));
            action->setProperty("image", b.image);
            // 24 x 22 pixels at the design font, growing with the layout scale.
            if (QWidget* button = m_toolbar->widgetForAction(action)) {
                button->setFixedSize(ui::twipsSize(360, 330));
                // The buttons carry only a picture: a screen reader speaks the tooltip.
                button->setAccessibleName(action->toolTip());
                button->setAccessibleDescription(QString::fromUtf16(b.description));
            }
            connect(action, &QAction::triggered, this, [this, key] { Toolbar_ButtonClick(key); });
            break;
        }
        }
        m_buttons.push_back(action);
    }
    // Button 14 stands before the gap, after the buttons of the design.
    QAction* suchen = new QAction(ui::toolbarImage(10), QString(), m_toolbar);
    suchen->setObjectName(QStringLiteral("Toolbar_suchen"));
    suchen->setData(QStringLiteral("suchen"));
    suchen->setToolTip(QStringLiteral("Verbindungen suchen (Strg+F)"));
    suchen->setProperty("image", 10);
    suchen->setCheckable(true);
    m_toolbar->insertAction(toolbarButton(9), suchen);
    if (QWidget* button = m_toolbar->widgetForAction(suchen)) {
        button->setFixedSize(ui::twipsSize(kFilterButtonWidth, 330));
        button->setAccessibleName(QStringLiteral("Verbindungen suchen"));
        button->setAccessibleDescription(
            QStringLiteral("Die Suchzeile zeigen oder verbergen (Strg+F)"));
    }
    connect(suchen, &QAction::triggered, this,
            [this] { Toolbar_ButtonClick(QStringLiteral("suchen")); });
    m_buttons.push_back(suchen);
}

QAction* Main::toolbarButton(int index) const
{
    return index >= 1 && index <= int(m_buttons.size()) ? m_buttons[size_t(index - 1)] : nullptr;
}

bool Main::Form_Load(bool anotherInstanceRuns)
{
    HelpInit(this, m_help);
    if (anotherInstanceRuns)
        return false;
    DatabasePath = common::Settings::read(common::kLastFileKey);
    restoreWindowState();
    DatenbankEinlesen();
    // The first start shows every column; a remembered size is the user's choice.
    if (ui::rectFromText(common::Settings::read(kGeometryKey)).isEmpty())
        widenToColumns();
    MainCaption();
    m_frame->move(ui::toPixels(60), ui::toPixels(480));
    m_framePlaced = true;
    ComPortEinlesen();
    // Keyboard work starts in the list.
    m_list->setFocus();
    return true;
}

void Main::restoreWindowState()
{
    // The last sort comes back before the first load, so that the list is sorted only once;
    // the next column click goes on from its direction.
    bool ok = false;
    const int column = common::Settings::read(kSortColumnKey).toInt(&ok);
    if (ok && column >= 0 && column < store::CallColumnCount) {
        SortDescending = common::Settings::read(kSortDescendingKey) == u"1" ? 1 : 0;
        const Qt::SortOrder order = SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder;
        m_calls->sort(column, order);
        m_list->horizontalHeader()->setSortIndicator(column, order);
    }
    const QRect kept = ui::rectFromText(common::Settings::read(kGeometryKey));
    if (!kept.isEmpty())
        setGeometry(ui::placeOnScreens(kept, ui::screenAreas()));
    if (common::Settings::read(kMaximizedKey) == u"1")
        setWindowState(windowState() | Qt::WindowMaximized);
}

void Main::saveWindowState()
{
    common::Settings::write(
        kGeometryKey, ui::rectText(normalGeometry().isValid() ? normalGeometry() : geometry()));
    common::Settings::write(kMaximizedKey,
                            isMaximized() ? QStringLiteral("1") : QStringLiteral("0"));
    if (m_calls->sortColumn() >= 0) {
        common::Settings::write(kSortColumnKey, QString::number(m_calls->sortColumn()));
        common::Settings::write(kSortDescendingKey, m_calls->sortOrder() == Qt::DescendingOrder
                                                        ? QStringLiteral("1")
                                                        : QStringLiteral("0"));
    }
}

void Main::bringToFront()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    // A dialog open on the window (a download's review) comes to the front with it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

bool Main::filterRowShown() const
{
    return !m_filterRow->isHidden();
}

void Main::showFilterRow(bool shown)
{
    m_filterRow->setVisible(shown);
    m_escape->setEnabled(shown);
    toolbarButton(14)->setChecked(shown);
    applyLayoutRules();
    if (shown)
        m_filterRow->setFocus();
    else
        m_list->setFocus();
    applyFilter();
}

void Main::applyFilter()
{
    m_calls->setFilter(filterRowShown() ? m_filterRow->filter() : store::CallFilter{});
}

void Main::waitForCallList()
{
    if (!m_calls->loading())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_calls->waitForLoad();
    QApplication::restoreOverrideCursor();
}

void Main::showSourceState()
{
    const download::SourceSettings set = download::readSourceSettings();
    const download::StatusLine line = download::statusLine(
        download::readCollectorStates(), set.transport != download::Transport::None,
        QDateTime::currentDateTime(), download::staleDaysSetting());
    m_source->setText(line.text);
    m_source->setToolTip(line.text);
    m_source->setVisible(!line.text.isEmpty());
    m_source->setProperty("warning", line.warning);
    m_source->setStyleSheet(line.warning ? QStringLiteral("QLabel { color: #b00000; }")
                                         : QString());
}

void Main::showTotals()
{
    if (m_calls->loading()) {
        m_totals->setText(QStringLiteral("Die Verbindungen werden noch gelesen und gezählt …"));
        return;
    }
    QString text = store::totalsText(m_calls->totals());
    if (filterRowShown() && !m_filterRow->datesReadable())
        text += QStringLiteral("  (Datum ungültig; erlaubte Formate: T.M, T.M.J)");
    m_totals->setText(text);
}

void Main::lst_AlleVerb_ColumnClick(int column)
{
    SortDescending = SortDescending == 0 ? 1 : 0;
    const Qt::SortOrder order = SortDescending == 1 ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_calls->sort(column, order);
    m_list->horizontalHeader()->setSortIndicator(column, order);
}

void Main::MainCaption()
{
    // A server database by its whole address: its last part may be only an option.
    if (store::postgres::isServerLocation(DatabasePath))
        setWindowTitle(QStringLiteral("Orvan 308 VUV [Server-Datenbank: ") + DatabasePath + u']');
    else
        setWindowTitle(QStringLiteral("Orvan 308 VUV [Datenbank: ") +
                       common::fileNamePart(DatabasePath) + u']');
}

void Main::showNameColumns()
{
    m_list->horizontalHeader()->setSectionHidden(store::ExtensionNameColumn,
                                                 m_calls->extensionNames().empty());
    m_list->horizontalHeader()->setSectionHidden(store::PhoneBookNameColumn,
                                                 m_calls->phoneBook().empty());
}

void Main::fitNameColumns()
{
    // A width the user set survives a restart; names read anew are fitted again.
    const bool remembered =
        !m_namesRead &&
        int(ui::ColumnMemory::read(ui::kListColumnsKey, store::ListColumnCount).size()) ==
            store::ListColumnCount;
    m_namesRead = true;
    if (remembered)
        return;
    QStringList extensionNames;
    for (const QString& name : m_calls->extensionNames().names)
        extensionNames << name;
    // The longest names by their length stand for a phone book of any size.
    const auto& entries = m_calls->phoneBook().entries();
    std::vector<const QString*> longest;
    for (const store::PhoneBookEntry& entry : entries)
        longest.push_back(&entry.name);
    const size_t kept = std::min<size_t>(longest.size(), 64);
    std::partial_sort(longest.begin(), longest.begin() + qsizetype(kept), longest.end(),
                      [](const QString* a, const QString* b) { return a->size() > b->size(); });
    QStringList bookNames;
    for (size_t i = 0; i < kept; ++i)
        bookNames << *longest[i];
    // A name column grows no wider than forty letters need.
    const int widest = ui::toPixels(4200);
    QHeaderView* header = m_list->horizontalHeader();
    header->resizeSection(
        store::ExtensionNameColumn,
        ui::textColumnWidth(m_list, store::ExtensionNameColumn, extensionNames, widest));
    header->resizeSection(
        store::PhoneBookNameColumn,
        ui::textColumnWidth(m_list, store::PhoneBookNameColumn, bookNames, widest));
}

void Main::widenToColumns()
{
    const QHeaderView* header = m_list->horizontalHeader();
    int needed = 0;
    int last = -1;
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (header->isSectionHidden(c))
            continue;
        needed += header->sectionSize(c);
        last = c;
    }
    // The last column stretches: it needs only its own width.
    if (last >= 0 && last < store::CallColumnCount)
        needed += ui::callColumnWidth(m_list, last) - header->sectionSize(last);
    // Room for the frame and a vertical scroll bar, which a long list shows.
    const int room = m_list->width() - 2 * m_list->frameWidth() -
                     m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    if (needed > room)
        resize(width() + needed - room, height());
}

void Main::applyLayoutRules()
{
    // The rules subtract fixed offsets from the window's outer size as the design gives it;
    // here that size is worked out from the client area with standard borders, title and
    // menu bar, so the design size gives the design layout on any window frame.
    const int gapRule = ui::toTwips(m_client->width()) + kFrameWidth - 3425 - kFilterButtonWidth;
    applyLayoutRules(ui::toTwips(m_client->width()) + kFrameWidth,
                     ui::toTwips(m_client->height()) + kFrameHeight);
    m_toolbar->resize(m_client->width(), m_toolbar->height());
    if (gapRule >= 0)
        fitToolbarGap();
}

void Main::fitToolbarGap()
{
    // The rule counts the separators and the bar's margins in twips, but they keep their pixel
    // size at any font: the gap takes what the other items leave of the bar, so that "ende"
    // still ends it.
    QLayout* bar = m_toolbar->layout();
    if (!bar)
        return;
    bar->invalidate();
    const int spare = m_toolbar->contentsRect().width() - bar->sizeHint().width();
    if (spare != 0) {
        m_placeholder->setFixedWidth(std::max(0, m_placeholder->width() + spare));
        bar->activate();
    }
}

void Main::applyLayoutRules(int windowWidth, int windowHeight)
{
    // Each step on its own: one whose size would be negative is skipped, the rest still apply.
    const auto apply = [](int value, auto set) {
        if (value >= 0)
            set(ui::toPixels(value));
    };
    // The filter row, when shown, takes its height from the top of the frame.
    const int row = filterRowShown() ? kFilterRowHeight : 0;
    if (m_framePlaced)
        m_frame->move(m_frame->x(), ui::toPixels(480 + row));
    m_filterRow->setGeometry(ui::twipsRect(60, 480, std::max(windowWidth - 240, 0), row));
    apply(windowHeight - 1230 - row, [this](int h) { m_frame->resize(m_frame->width(), h); });
    apply(windowWidth - 240, [this](int w) { m_frame->resize(w, m_frame->height()); });
    apply(windowHeight - 1590 - row, [this](int h) { m_list->resize(m_list->width(), h); });
    apply(windowWidth - 480, [this](int w) { m_list->resize(w, m_list->height()); });
    apply(windowWidth - 3425 - kFilterButtonWidth,
          [this](int w) { m_placeholder->setFixedWidth(w); });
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
    HelpQuit();
    saveWindowState();
    common::Settings::write(common::kLastFileKey, DatabasePath);
}

void Main::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    // The report previews are windows of their own; with them closed too, the main window is
    // the last one and the program ends as Qt programs do.
    m_Report->closePreviews();
    for (auto* statistics : findChildren<reports::StatisticsWindow*>())
        statistics->close();
    event->accept();
}

} // namespace orvan::app
