#pragma once

#include "reports/core/ReportDocument.h"

#include <QWidget>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QScrollArea;

class QPrinter;

namespace orvan::ui {
class Prompter;
}

namespace orvan::reports {

class PageView;

// The engine's preview window: one page at a time, page navigation, zoom, print and PDF
// export. A top-level window of its own; it deletes itself when closed.
class PreviewWindow : public QWidget
{
    Q_OBJECT
public:
    // With a parent, the window is the parent's: above it and closed with it.
    PreviewWindow(std::shared_ptr<const ReportDocument> document, ui::Prompter& prompter,
                  QPrinter& printer, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    const ReportDocument& document() const { return *m_document; }
    int currentPage() const { return m_page; } // 0-based
    void showPage(int page);
    // Zoom factor (1 = true size); the choices "Ganze Seite" and "Seitenbreite" follow the
    // window's size.
    double zoom() const;
    void setZoom(double factor);

    // Asks for the printer (the one chosen under "Drucker einrichten") and prints.
    void printReport();
    // Asks for a file name and writes the whole report as PDF.
    void exportPdf();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateControls();
    void applyZoom();

    std::shared_ptr<const ReportDocument> m_document;
    ui::Prompter& m_prompter;
    QPrinter& m_printer;
    int m_page = 0;
    double m_fixedZoom = 1.0;
    QScrollArea* m_scroll = nullptr;
    PageView* m_view = nullptr;
    QAction* m_first = nullptr;
    QAction* m_previous = nullptr;
    QAction* m_next = nullptr;
    QAction* m_last = nullptr;
    QLabel* m_pageLabel = nullptr;
    QLabel* m_notice = nullptr;
    QComboBox* m_zoom = nullptr;
};

} // namespace orvan::reports
