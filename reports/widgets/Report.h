#pragma once

#include "common/Result.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QPrinter;

namespace orvan::ui {
class Prompter;
}

namespace orvan::reports {

class PreviewWindow;
class ReportDocument;

// The report control: settings kept between runs, and a run that reads the definition and
// data file 0, selects the rows, lays out the pages and opens a preview window. Preview windows
// are top-level and stay open after the run; the control closes those still open when it is
// destroyed.
class Report
{
public:
    Report(ui::Prompter& prompter, QPrinter& printer);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // 0: preview window on the screen (the only destination there is).
    Status setDestination(std::int16_t destination);
    std::int16_t Destination() const { return m_destination; }
    void setReportFileName(const QString& path) { m_reportFileName = path; }
    const QString& ReportFileName() const { return m_reportFileName; }
    // Data file 0: the database the report reads (the only index there is).
    Status setDataFiles(std::int16_t index, const QString& path);
    QString DataFiles(std::int16_t index) const { return index == 0 ? m_dataFile : QString(); }
    void setSelectionFormula(const QString& formula) { m_selectionFormula = formula; }
    const QString& SelectionFormula() const { return m_selectionFormula; }
    void setWindowTitle(const QString& title) { m_windowTitle = title; }
    const QString& WindowTitle() const { return m_windowTitle; }
    // The preview window's size in pixels.
    void setWindowHeight(float height) { m_windowHeight = height; }
    float WindowHeight() const { return m_windowHeight; }
    void setWindowWidth(float width) { m_windowWidth = width; }
    float WindowWidth() const { return m_windowWidth; }
    // Each group of the report (each extension) on a page of its own.
    void setPagePerGroup(bool on) { m_pagePerGroup = on; }
    bool PagePerGroup() const { return m_pagePerGroup; }

    // Runs the report. A definition or database that does not open, or a formula the engine
    // refuses, is an error naming the file or the formula and the position. A preview of the
    // same title from an earlier run is replaced.
    Status run();
    // Shows a report laid out elsewhere (the statement of private calls) in a preview window of
    // the control's title and size, as run() does.
    void show(std::shared_ptr<const ReportDocument> document);

    // The preview windows still open, oldest first.
    std::vector<PreviewWindow*> previews() const;
    // Closes every preview window this control opened.
    void closePreviews();

private:
    ui::Prompter& m_prompter;
    QPrinter& m_printer;
    std::int16_t m_destination = 0;
    QString m_reportFileName;
    QString m_dataFile;
    QString m_selectionFormula;
    QString m_windowTitle;
    float m_windowHeight = 0;
    float m_windowWidth = 0;
    bool m_pagePerGroup = false;
    std::vector<QPointer<PreviewWindow>> m_previews;
};

// Activates the visible top-level window with exactly this title and brings it to the front;
// false when there is none.
bool bringWindowToFront(const QString& title);

} // namespace orvan::reports
