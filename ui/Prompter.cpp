/*
 * Shows the program's modal dialogs with Qt, and builds on them the longer exchanges: whether an
 * output file may be replaced, that a setting is unreadable, that a database lies on a network
 * drive. Those exchanges take a Prompter and speak only through it, so they work the same with
 * scripted answers. confirmOutputTarget stores the folder that outputFolder later offers. To avoid
 * repeating a message, shortenSetting remembers within the running program and
 * warnAboutNetworkDrive in the settings.
 */
#include "ui/Prompter.h"

#include "common/NetworkDrive.h"
#include "common/OutputFile.h"
#include "common/Settings.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

namespace orvan::ui {

namespace {

// "Datenbank (*.mdb)|*.mdb" -> "Datenbank (*.mdb)": the description carries the pattern.
QString qtFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    // Takes the parts in pairs of description and pattern: "Text|*.txt|Alle (*.*)|*.*" gives "Text
    // (*.txt);;Alle (*.*)". A last part without a partner is dropped, and a filter without any '|'
    // has no pair and is returned unchanged.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        entries << (description.contains(parts[i + 1])
                        ? description
                        : description + QStringLiteral(" (") + parts[i + 1] + u')');
    }
    return entries.isEmpty() ? filter : entries.join(QStringLiteral(";;"));
}

QString runFileDialog(QWidget* parent, const FileDialogSettings& settings,
                      QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, settings.DialogTitle, settings.InitDir, qtFilter(settings.Filter));
    dialog.setAcceptMode(mode);
    // No options: the chosen name need not exist, and an existing one is not questioned.
    dialog.setFileMode(QFileDialog::AnyFile);
    // confirmOutputTarget asks its own question before a file is replaced; a second one from the
    // dialog would only repeat it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setDefaultSuffix(settings.DefaultExt);
    // A name with an asterisk, such as "*.mdb", is a pattern and not a proposal, so the name field
    // stays empty.
    if (!settings.FileName.isEmpty() && !settings.FileName.contains(u'*'))
        dialog.selectFile(settings.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString QtPrompter::ShowOpen(QWidget* parent, const FileDialogSettings& settings)
{
    return runFileDialog(parent, settings, QFileDialog::AcceptOpen);
}

QString QtPrompter::ShowSave(QWidget* parent, const FileDialogSettings& settings)
{
    return runFileDialog(parent, settings, QFileDialog::AcceptSave);
}

Answer QtPrompter::message(QWidget* parent, const QString& text, const QString& title, Icon icon,
                           Buttons buttons, Answer defaultAnswer)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    // Texts join lines with carriage returns; Qt wants line feeds.
    QString shown = text;
    // The pairs must go first, or each "\r\n" would turn into two line feeds. "a\r\nb\rc" becomes
    // three lines.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    box.setText(shown);
    switch (icon) {
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
        // Escape or closing the box counts as No, whichever button is the default.
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    // With a single button there is nothing to decide: defaultAnswer is not used, and the result
    // is Ok however the box is closed.
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Answer::Ok;
}

bool QtPrompter::ShowPrinter(QWidget* parent, QPrinter& printer)
{
    // The dialog works on the caller's printer object, so the accepted choices are in it on
    // return.
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtPrompter::ShowPrinterSetup(QWidget* parent, QPrinter& printer)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Drucker einrichten"));
    // Nothing is printed here: no pages to choose, and the button does not say "Drucken".
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    // Looks the button up on each call and does nothing when the dialog has no such button box.
    const auto sayOk = [&dialog] {
        for (QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>())
            if (QPushButton* ok = box->button(QDialogButtonBox::Ok))
                ok->setText(QStringLiteral("OK"));
    };
    sayOk();
    // The dialog names its button once more as it opens.
    QTimer::singleShot(0, &dialog, sayOk);
    return dialog.exec() == QDialog::Accepted;
}

namespace {

const QString kOutputFolderKey = QStringLiteral("Output Folder");

bool askOutputTarget(Prompter& prompter, QWidget* parent, const QString& path,
                     const QStringList& keep)
{
    // Refusal comes before the question, so nobody is asked to confirm replacing a file that may
    // not be written at all.
    if (Status s = common::checkOutputTarget(path, common::Overwrite::Replace, keep); !s) {
        prompter.message(parent, s.error(), QStringLiteral("Fehler"), Icon::Critical);
        return false;
    }
    // Through a link, the file replaced is the one it leads to.
    const QString target = common::linkTarget(path);
    // An empty target means that path itself is checked. A link that leads to no existing file
    // needs no question, since nothing would be lost.
    if (!QFileInfo::exists(target.isEmpty() ? path : target))
        return true;
    // Both names go in through one arg() call: with two calls in a row, a "%2" inside the first
    // file name would be taken for a placeholder. The "\r" becomes a line break in
    // QtPrompter::message.
    const QString question =
        (target.isEmpty()
             ? QStringLiteral("Die Datei „%1“ gibt es schon.").arg(path)
             : QStringLiteral("Die Datei „%1“, auf die die Verknüpfung „%2“ verweist, gibt es "
                              "schon.")
                   .arg(target, path)) +
        QStringLiteral("\rSoll sie ersetzt werden?");
    // No is the default, so pressing Enter without reading keeps the file.
    return prompter.message(parent, question, QStringLiteral("Datei ersetzen"), Icon::Warning,
                            Buttons::YesNo, Answer::No) == Answer::Yes;
}

} // namespace

QString outputFolder()
{
    // A remembered folder that has been deleted or is not mounted fails isDir(), and the next
    // candidate gets its turn.
    for (const QString& folder :
         {common::Settings::read(kOutputFolderKey),
          QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)})
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    return QDir::homePath();
}

bool confirmOutputTarget(Prompter& prompter, QWidget* parent, const QString& path,
                         const QStringList& keep)
{
    if (!askOutputTarget(prompter, parent, path, keep))
        return false;
    // Reached only after consent, so a refused path does not change the next proposal. The folder
    // is that of the chosen path, even when a link there leads elsewhere, and it is stored before
    // the caller writes the file.
    common::Settings::write(kOutputFolderKey, QFileInfo(path).absolutePath());
    return true;
}

common::ShortenSetting shortenSetting(Prompter& prompter, QWidget* parent)
{
    const common::ShortenSetting setting = common::readShortenSetting();
    static QString told; // windows live on one thread
    // told holds the last problem shown: the same text again stays silent, a different one is
    // shown and takes its place.
    if (const QString problem = setting.problem(); !problem.isEmpty() && problem != told) {
        // Set before the message, because the open box runs an event loop in which another window
        // could come here and show the same text again.
        told = problem;
        prompter.message(parent,
                         problem + QStringLiteral("\r\rIm Menü „Extras“ speichert „Zielnummern "
                                                  "kürzen…“ einen gültigen Wert."),
                         QStringLiteral("Zielnummern kürzen"), Icon::Warning);
    }
    // The setting is returned with its problem, if any; the message does not change it.
    return setting;
}

void warnAboutNetworkDrive(Prompter& prompter, QWidget* parent, const QString& path)
{
    const common::FileSystemType type = common::databaseFileSystem(path);
    // The check for an earlier warning is made only for databases that are not on a local file
    // system.
    if (type.kind == common::FileSystemKind::Local || common::networkDriveWarned(path))
        return;
    // Any kind that is neither local nor network gets the softer title and icon.
    const bool network = type.kind == common::FileSystemKind::Network;
    prompter.message(parent, common::networkDriveWarning(path, type).join(QStringLiteral("\r\r")),
                     network ? QStringLiteral("Datenbank auf einem Netzlaufwerk")
                             : QStringLiteral("Datenbank auf einem FUSE-Dateisystem"),
                     network ? Icon::Warning : Icon::Information);
    // Noted only once the box is closed, so if the program ends before that, the warning comes
    // again next time.
    common::rememberNetworkDriveWarned(path);
}

} // namespace orvan::ui
