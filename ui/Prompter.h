#pragma once

#include "common/Settings.h"

#include <QString>
#include <QStringList>

class QWidget;
class QPrinter;

namespace orvan::ui {

// The settings of a file dialog, as the common dialog takes them.
struct FileDialogSettings
{
    QString DialogTitle;
    QString InitDir;
    QString FileName;   // proposed name, "*.mdb"
    QString Filter;     // "Datenbank (*.mdb)|*.mdb"
    QString DefaultExt; // added to a name typed without extension
};

enum class Icon { Critical, Information, Question, Warning };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

// Every modal question of the program goes through this interface, so that tests can answer.
class Prompter
{
public:
    virtual ~Prompter() = default;

    // The chosen full path; empty on cancel.
    virtual QString ShowOpen(QWidget* parent, const FileDialogSettings& settings) = 0;
    virtual QString ShowSave(QWidget* parent, const FileDialogSettings& settings) = 0;
    // Shows a message box; defaultAnswer is the button that Enter presses.
    virtual Answer message(QWidget* parent, const QString& text, const QString& title, Icon icon,
                           Buttons buttons = Buttons::Ok, Answer defaultAnswer = Answer::Ok) = 0;
    // The print dialog on printer; false on cancel or failure.
    virtual bool ShowPrinter(QWidget* parent, QPrinter& printer) = 0;
    // The same dialog for choosing a printer and its settings without printing: its
    // confirming button says OK.
    virtual bool ShowPrinterSetup(QWidget* parent, QPrinter& printer)
    {
        return ShowPrinter(parent, printer);
    }
};

// The real dialogs.
class QtPrompter : public Prompter
{
public:
    QString ShowOpen(QWidget* parent, const FileDialogSettings& settings) override;
    QString ShowSave(QWidget* parent, const FileDialogSettings& settings) override;
    Answer message(QWidget* parent, const QString& text, const QString& title, Icon icon,
                   Buttons buttons, Answer defaultAnswer) override;
    bool ShowPrinter(QWidget* parent, QPrinter& printer) override;
    bool ShowPrinterSetup(QWidget* parent, QPrinter& printer) override;
};

// The folder a save dialog for a program output (a PDF, an export) opens in: the one the last
// output went to while it is still there, else the documents folder, else the home folder.
QString outputFolder();

// Asks whether a program output may be written to path, chosen in a save dialog: a database, a
// download journal or a file in keep is refused with a message; an existing other file is
// replaced only when the user says so. True when the file may be written; its folder is then
// the next outputFolder().
bool confirmOutputTarget(Prompter& prompter, QWidget* parent, const QString& path,
                         const QStringList& keep = {});

// The settings "Zielnummern kürzen" for a window. An unreadable value hides every digit (see
// common::readShortenSetting), and the first window to read it says why, once a start for each
// unreadable value rather than for every list, print or export.
common::ShortenSetting shortenSetting(Prompter& prompter, QWidget* parent);

// Warns that the database at path lies on a network drive (a softer note for a FUSE file
// system), once per database and user: the settings remember it.
void warnAboutNetworkDrive(Prompter& prompter, QWidget* parent, const QString& path);

} // namespace orvan::ui
