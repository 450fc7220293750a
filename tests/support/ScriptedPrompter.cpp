/*
 * Answers file, message and printer dialogs from values set beforehand, without opening a window.
 * Each question is first recorded in asked, then passed to onAsk if that is set, and only then
 * answered, so onAsk can still change the reply to the very question it sees.
 */
#include "tests/support/ScriptedPrompter.h"

namespace orvan::test {

QStringList ScriptedPrompter::messageTexts() const
{
    QStringList texts;
    for (const Asked& a : asked)
        if (a.kind == u"message")
            texts << a.text;
    return texts;
}

int ScriptedPrompter::count(const QString& kind) const
{
    int n = 0;
    for (const Asked& a : asked)
        n += a.kind == kind ? 1 : 0;
    return n;
}

QString ScriptedPrompter::nextPath(const QString& kind, const ui::FileDialogSettings& settings)
{
    Asked a;
    a.kind = kind;
    a.title = settings.DialogTitle;
    a.dialog = settings;
    asked << a;
    if (onAsk)
        onAsk(a);
    // Paths are used up in order, shared by open and save; once none is left, the empty string is
    // returned.
    return filePaths.isEmpty() ? QString() : filePaths.takeFirst();
}

QString ScriptedPrompter::ShowOpen(QWidget*, const ui::FileDialogSettings& settings)
{
    return nextPath(QStringLiteral("open"), settings);
}

QString ScriptedPrompter::ShowSave(QWidget*, const ui::FileDialogSettings& settings)
{
    return nextPath(QStringLiteral("save"), settings);
}

ui::Answer ScriptedPrompter::message(QWidget*, const QString& text, const QString& title,
                                     ui::Icon icon, ui::Buttons buttons, ui::Answer defaultAnswer)
{
    Asked a;
    a.kind = QStringLiteral("message");
    a.title = title;
    a.text = text;
    a.icon = icon;
    a.buttons = buttons;
    a.defaultAnswer = defaultAnswer;
    asked << a;
    if (onAsk)
        onAsk(a);
    // A message with only an Ok button takes nothing from answers. With answers holding one Yes,
    // an Ok message leaves it there, the next question gets Yes and the one after gets No,
    // whatever its defaultAnswer.
    if (buttons == ui::Buttons::Ok)
        return ui::Answer::Ok;
    return answers.isEmpty() ? ui::Answer::No : answers.takeFirst();
}

bool ScriptedPrompter::ShowPrinter(QWidget*, QPrinter&)
{
    Asked a;
    a.kind = QStringLiteral("printer");
    asked << a;
    if (onAsk)
        onAsk(a);
    return printerAccepted;
}

} // namespace orvan::test
