/*
 * Turns the control's stored settings into a report and manages the preview windows that come out
 * of it. run() checks the two paths, gathers the settings on the calling thread, builds the
 * document on a worker thread and hands the result to show(). show() puts the document in a window
 * that deletes itself when closed, so the list of previews holds guarded pointers that may have
 * become null. The window title is the key: it decides which earlier preview is replaced and which
 * window bringWindowToFront() finds.
 */
#include "reports/widgets/Report.h"

#include "reports/core/ReportDocument.h"
#include "reports/core/Selection.h"
#include "reports/widgets/PreviewWindow.h"
#include "reports/widgets/ProgressRun.h"
#include "ui/Prompter.h"

#include <QApplication>
#include <QDate>
#include <QWidget>

#include <cmath>

namespace orvan::reports {

Report::Report(ui::Prompter& prompter, QPrinter& printer) : m_prompter(prompter), m_printer(printer)
{
}

Report::~Report()
{
    closePreviews();
}

void Report::closePreviews()
{
    // A window the user has closed has left a null pointer here, and deleting null does nothing.
    for (const QPointer<PreviewWindow>& w : m_previews)
        delete w.data();
    m_previews.clear();
}

Status Report::setDestination(std::int16_t destination)
{
    if (destination != 0)
        return Error{
            QStringLiteral(
                "Die Ausgabe %1 gibt es nicht; Berichte werden in der Vorschau gezeigt (0).")
                .arg(destination)};
    m_destination = destination;
    return {};
}

Status Report::setDataFiles(std::int16_t index, const QString& path)
{
    if (index != 0)
        return Error{QStringLiteral(
                         "Die Datendatei %1 gibt es nicht; ein Bericht liest nur die Datendatei 0.")
                         .arg(index)};
    m_dataFile = path;
    return {};
}

// The earlier preview of the same title is touched only in show(), so a run that fails leaves it
// open.
Status Report::run()
{
    if (m_reportFileName.isEmpty())
        return Error{QStringLiteral("Es ist keine Berichtsdefinition angegeben.")};
    if (m_dataFile.isEmpty())
        return Error{QStringLiteral("Es ist keine Datenbank angegeben.")};
    ReportJob job{m_reportFileName, m_dataFile, m_selectionFormula, QDate::currentDate()};
    job.pagePerGroup = m_pagePerGroup;
    job.shortenDigits = ui::shortenSetting(m_prompter, QApplication::activeWindow()).digits;
    job.fields.insert(QStringLiteral("Währung"), currencySetting());
    // Read beside the event loop; the progress dialog's cancel ends the reading.
    Result<std::shared_ptr<const ReportDocument>> document = Error{};
    // The lambda runs on the worker but may write document by reference, because runWithProgress()
    // joins the thread before it returns.
    const Status built =
        runWithProgress(QApplication::activeWindow(), QStringLiteral("Bericht erstellen"),
                        [&](const PageProgress& progress) -> Status {
                            // The total of 0 keeps the dialog on its busy bar without page
                            // numbers; the call is made for its return value, which turns false
                            // after a cancel.
                            job.cancelled = [&] { return !progress(0, 0); };
                            document = ReportDocument::build(job);
                            return document ? Status() : Status(Error{document.error()});
                        });
    if (!built)
        return built;
    show(std::move(document).value());
    return {};
}

void Report::show(std::shared_ptr<const ReportDocument> document)
{
    // Null entries must go first, since the next pass dereferences each one that is left.
    std::erase_if(m_previews, [](const QPointer<PreviewWindow>& w) { return w.isNull(); });
    std::erase_if(m_previews, [&](const QPointer<PreviewWindow>& w) {
        if (w->windowTitle() != m_windowTitle)
            return false;
        delete w.data();
        return true;
    });

    auto* window = new PreviewWindow(std::move(document), m_prompter, m_printer);
    window->setWindowTitle(m_windowTitle);
    // Halves round away from zero, so 1012.5 becomes 1013. Unless both sides are positive, as with
    // the initial 0, the window keeps its default size.
    const int width = int(std::lround(m_windowWidth));
    const int height = int(std::lround(m_windowHeight));
    if (width > 0 && height > 0)
        window->resize(width, height);
    m_previews.emplace_back(window);
    window->show();
}

std::vector<PreviewWindow*> Report::previews() const
{
    std::vector<PreviewWindow*> open;
    for (const QPointer<PreviewWindow>& w : m_previews)
        if (w)
            open.push_back(w.data());
    return open;
}

bool bringWindowToFront(const QString& title)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        QWidget* w = *it;
        if (!w->isVisible() || w->windowTitle() != title)
            continue;
        // Qt counts a minimized window as visible, so it gets this far, and raising alone would
        // not restore it.
        if (w->isMinimized())
            w->showNormal();
        w->raise();
        w->activateWindow();
        return true;
    }
    return false;
}

} // namespace orvan::reports
