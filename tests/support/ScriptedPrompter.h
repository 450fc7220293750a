#pragma once

#include "ui/Prompter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvan::test {

// Answers the program's questions from a script and records what was asked.
class ScriptedPrompter : public ui::Prompter
{
public:
    struct Asked
    {
        QString kind; // "open", "save", "message", "printer"
        QString title;
        QString text;
        ui::Icon icon = ui::Icon::Information;
        ui::Buttons buttons = ui::Buttons::Ok;
        ui::Answer defaultAnswer = ui::Answer::Ok;
        ui::FileDialogSettings dialog;
    };

    // File dialogs take the next queued path; an empty one, or none left, is a cancel.
    QStringList filePaths;
    // Yes/No questions take the next queued answer; none left answers No.
    QList<ui::Answer> answers;
    bool printerAccepted = false;
    // Called on every question, after it is recorded (for example to check the state then).
    std::function<void(const Asked&)> onAsk;

    QList<Asked> asked;
    QStringList messageTexts() const;
    int count(const QString& kind) const;

    QString ShowOpen(QWidget* parent, const ui::FileDialogSettings& settings) override;
    QString ShowSave(QWidget* parent, const ui::FileDialogSettings& settings) override;
    ui::Answer message(QWidget* parent, const QString& text, const QString& title, ui::Icon icon,
                       ui::Buttons buttons, ui::Answer defaultAnswer) override;
    bool ShowPrinter(QWidget* parent, QPrinter& printer) override;

private:
    QString nextPath(const QString& kind, const ui::FileDialogSettings& settings);
};

} // namespace orvan::test
