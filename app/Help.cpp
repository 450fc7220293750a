/*
 * Sends help requests through one engine and shows the topics of a help file in a window belonging
 * to the asking widget. HelpInit fills the shared state with owner, engine and file path;
 * HelpContents and HelpQuit pass these on and do nothing before it has run. HelpWindowEngine finds
 * or creates the owner's window, which then follows links and steps back on its own, reading the
 * file again for each page.
 */
#include "app/Help.h"

#include "common/HelpFile.h"
#include "common/Paths.h"
#include "ui/Icons.h"
#include "ui/Twips.h"

#include <QAction>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>

namespace orvan::app {

namespace {

struct HelpState
{
    // Turns null when the owner is destroyed, whereas the engine below is a plain pointer: it is
    // not owned here and must outlive the last help call.
    QPointer<QWidget> owner;
    QString file;
    HelpEngine* engine = nullptr;
};

HelpState& state()
{
    static HelpState s;
    return s;
}

// The help window that belongs to an owner, if one is open.
HelpWindow* helpWindowOf(QWidget* owner)
{
    // Only direct children count, so a help window opened for a dialog is not taken for that of
    // the dialog's parent. A null owner finds none: HELP_CONTENTS then makes a new window,
    // HELP_QUIT does nothing.
    return owner ? owner->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The data of HELP_QUIT: four zero bytes, which the command does not read.
const char kQuitData[4] = {0, 0, 0, 0};

} // namespace

void HelpWindowEngine::WinHelp(QWidget* owner, const QString& helpFile, HelpCommand command,
                               std::uintptr_t)
{
    switch (command) {
    case HELP_CONTENTS: {
        HelpWindow* window = helpWindowOf(owner);
        if (!window) {
            window = new HelpWindow(owner);
            ui::centreOnScreen(window);
        }
        window->showContents(helpFile);
        window->show();
        window->raise();
        window->activateWindow();
        break;
    }
    case HELP_QUIT:
        if (HelpWindow* window = helpWindowOf(owner))
            window->close(); // deletes itself on close
        break;
    }
}

QWidget* HelpOwnerWindow()
{
    return state().owner;
}

QString helpFilePath()
{
    return state().file;
}

void HelpInit(QWidget* owner, HelpEngine& engine)
{
    state().owner = owner;
    state().engine = &engine;
    state().file = common::helpFilePathFor(common::resourceFolder());
}

void HelpContents()
{
    if (HelpEngine* engine = state().engine)
        engine->WinHelp(HelpOwnerWindow(), helpFilePath(), HELP_CONTENTS, 0);
}

void HelpQuit()
{
    if (HelpEngine* engine = state().engine)
        engine->WinHelp(HelpOwnerWindow(), helpFilePath(), HELP_QUIT,
                        reinterpret_cast<std::uintptr_t>(kQuitData));
}

HelpWindow::HelpWindow(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Orvan 308 VUV - Hilfe"));
    setWindowIcon(ui::programIcon());
    setAttribute(Qt::WA_DeleteOnClose);
    resize(ui::twipsSize(8400, 7200));

    auto* bar = new QToolBar(this);
    bar->setMovable(false);
    QAction* contents = bar->addAction(QStringLiteral("&Inhalt"));
    QAction* back = bar->addAction(QStringLiteral("&Zurück"));
    // Toolbar buttons take no focus: both commands have keys.
    contents->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
    back->setShortcut(QKeySequence::Back);
    bar->setAccessibleName(QStringLiteral("Hilfe"));
    m_browser = new QTextBrowser(this);
    // The browser must not load links itself; anchorClicked hands over the URL, whose fragment is
    // the topic id.
    m_browser->setOpenLinks(false);
    m_browser->setAccessibleName(QStringLiteral("Hilfetext"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_browser);

    // Esc closes the window, as it closes a dialog.
    auto* close = new QAction(this);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    close->setShortcutContext(Qt::WindowShortcut);
    addAction(close);
    connect(close, &QAction::triggered, this, &QWidget::close);
    connect(contents, &QAction::triggered, this, [this] { showContents(m_file); });
    connect(back, &QAction::triggered, this, [this] {
        if (m_history.isEmpty())
            return;
        // Calls display, not showTopic, so that going back records nothing. After contents, A, B
        // the history is contents, A; one step back shows A and leaves contents.
        display(m_history.takeLast());
    });
    connect(m_browser, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { showTopic(url.fragment()); });
}

void HelpWindow::showContents(const QString& helpFile)
{
    m_file = helpFile;
    m_history.clear();
    const Result<common::HelpFile> file = common::HelpFile::read(helpFile);
    if (!file) {
        // With no current topic, the error page never enters the history.
        m_current.clear();
        m_browser->setHtml(
            QStringLiteral("<h2>Hilfe nicht verfügbar</h2><p>Die Hilfedatei \"%1\" fehlt oder "
                           "kann nicht gelesen werden (%2).</p><p>Bitte installieren Sie das "
                           "Programm erneut, damit die Hilfedatei neben dem Programm liegt.</p>")
                .arg(helpFile.toHtmlEscaped(), file.error().toHtmlEscaped()));
        return;
    }
    m_current = file->contents().id;
    m_browser->setHtml(file->contents().html);
}

void HelpWindow::showTopic(const QString& id)
{
    // Copied first because display overwrites m_current. The page left is recorded only once the
    // new one shows, so a link to an unknown topic changes neither page nor history.
    const QString from = m_current;
    if (display(id) && !from.isEmpty())
        m_history << from;
}

bool HelpWindow::display(const QString& id)
{
    const Result<common::HelpFile> file = common::HelpFile::read(m_file);
    if (!file) {
        // Lets showContents put up the error page and clear the history; false tells showTopic
        // that the requested topic was not shown.
        showContents(m_file);
        return false;
    }
    const common::HelpTopic* topic = file->topic(id);
    if (!topic)
        return false;
    m_current = topic->id;
    m_browser->setHtml(topic->html);
    return true;
}

} // namespace orvan::app
