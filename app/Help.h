#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

class QTextBrowser;

namespace orvan::app {

// The two commands the program sends to the help engine.
enum HelpCommand : std::uint32_t { HELP_QUIT = 2, HELP_CONTENTS = 3 };

// The help engine: shows the help file in help windows owned by the windows that ask.
class HelpEngine
{
public:
    virtual ~HelpEngine() = default;
    virtual void WinHelp(QWidget* owner, const QString& helpFile, HelpCommand command,
                         std::uintptr_t data) = 0;
};

// The real engine: HELP_CONTENTS opens (or brings forward) the owner's help window on the
// contents page, read afresh from the file; HELP_QUIT closes the help window it opened for
// that owner.
class HelpWindowEngine : public HelpEngine
{
public:
    void WinHelp(QWidget* owner, const QString& helpFile, HelpCommand command,
                 std::uintptr_t data) override;
};

// Set once by HelpInit, with the engine every help call goes through.
QWidget* HelpOwnerWindow();
QString helpFilePath();

void HelpInit(QWidget* owner, HelpEngine& engine);
void HelpContents();
void HelpQuit();

// The help window: the topics of the help file, one page at a time, with links between them.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* owner);

    // Reads the file and shows its contents page; a file that is missing or unreadable shows
    // a page that says so.
    void showContents(const QString& helpFile);
    void showTopic(const QString& id);
    QString currentTopic() const { return m_current; }
    QTextBrowser* browser() const { return m_browser; }

private:
    bool display(const QString& id);

    QTextBrowser* m_browser = nullptr;
    QString m_file;
    QString m_current;
    QStringList m_history;
};

} // namespace orvan::app
