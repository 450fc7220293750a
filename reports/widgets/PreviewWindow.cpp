/*
 * Shows a finished report one page at a time, with paging and zoom, and prints it or saves it as a
 * PDF. Its state is the current page and the entry chosen in the zoom box. Paging goes through
 * showPage, which limits the page number, hands page and factor to the page widget by way of
 * applyZoom, and then refreshes the label and buttons. Printing and saving ask for their target
 * first and then run under a progress display; errors are shown in a message, a cancelled run is
 * not.
 */
#include "reports/widgets/PreviewWindow.h"

#include "reports/core/Selection.h"
#include "reports/widgets/ProgressRun.h"
#include "ui/Printer.h"
#include "ui/Prompter.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace orvan::reports {

namespace {

// Negative, so they can share the zoom box's item data with real factors; zoom() and eventFilter
// tell the two kinds apart by the sign.
constexpr double kFitPage = -1;
constexpr double kFitWidth = -2;

} // namespace

// Paints one page of the document at the window's zoom.
class PageView : public QWidget
{
public:
    // Holds only a reference: the window's shared pointer keeps the document for as long as pages
    // are painted.
    PageView(const ReportDocument& document, QWidget* parent)
        : QWidget(parent), m_document(document)
    {
        // Qt then does not clear the background before a paint event, so paintPage has to cover
        // the whole page.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // The widget's fixed size is what the scroll area scrolls over. It is rounded up so that a
    // part of a pixel at the edge is not cut off. The zoom has to be stored first, since
    // pixelsPerTwip reads it.
    void setPage(int page, double zoom)
    {
        m_page = page;
        m_zoom = zoom;
        const QSizeF twips = ReportDocument::pageSizeTwips() * pixelsPerTwip();
        setFixedSize(int(std::ceil(twips.width())), int(std::ceil(twips.height())));
        update();
    }
    // An inch has 1440 twips: at 96 dpi they take 96 pixels at zoom 1 and 144 at zoom 1.5.
    double pixelsPerTwip() const { return m_zoom * logicalDpiX() / 1440.0; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // With the painter scaled, the document draws in twips at every zoom.
        p.scale(pixelsPerTwip(), pixelsPerTwip());
        m_document.paintPage(p, m_page);
    }

private:
    const ReportDocument& m_document;
    int m_page = 0;
    double m_zoom = 1.0;
};

// Shares ownership of the document but only refers to the prompter and the printer, which must
// outlive the window.
PreviewWindow::PreviewWindow(std::shared_ptr<const ReportDocument> document, ui::Prompter& prompter,
                             QPrinter& printer, QWidget* parent)
    : QWidget(parent, Qt::Window), m_document(std::move(document)), m_prompter(prompter),
      m_printer(printer)
{
    // The window deletes itself when closed, so it has to be created with new and not be used by
    // its owner after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ReportPreview"));

    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setAccessibleName(QStringLiteral("Vorschau"));
    // Makes one toolbar button. The object name identifies it in code, and the tooltip also serves
    // as its spoken description.
    const auto action = [&](const QString& name, const QString& text, const QString& tip) {
        QAction* a = bar->addAction(text);
        a->setObjectName(name);
        a->setToolTip(tip);
        // An arrow is no word: such a button is spoken by its tooltip, without the key.
        if (QWidget* button = bar->widgetForAction(a)) {
            // For "◀" the name becomes "Vorige Seite", the part of the tooltip before the bracket.
            if (!text.contains(QRegularExpression(QStringLiteral("\\w"))))
                button->setAccessibleName(tip.section(QStringLiteral(" ("), 0, 0));
            button->setAccessibleDescription(tip);
        }
        return a;
    };
    m_first = action(QStringLiteral("first"), QStringLiteral("|◀"), QStringLiteral("Erste Seite"));
    m_previous = action(QStringLiteral("previous"), QStringLiteral("◀"),
                        QStringLiteral("Vorige Seite (Bild auf)"));
    m_pageLabel = new QLabel(bar);
    m_pageLabel->setContentsMargins(6, 0, 6, 0);
    bar->addWidget(m_pageLabel);
    m_next = action(QStringLiteral("next"), QStringLiteral("▶"),
                    QStringLiteral("Nächste Seite (Bild ab)"));
    m_last = action(QStringLiteral("last"), QStringLiteral("▶|"), QStringLiteral("Letzte Seite"));
    bar->addSeparator();
    m_zoom = new QComboBox(bar);
    m_zoom->setObjectName(QStringLiteral("zoom"));
    m_zoom->setToolTip(QStringLiteral("Vergrößerung"));
    // The factor is kept as item data and the text is only for display, so the code never has to
    // read a percentage back. Entry 1, the page width, is selected at the end of the constructor.
    m_zoom->addItem(QStringLiteral("Ganze Seite"), kFitPage);
    m_zoom->addItem(QStringLiteral("Seitenbreite"), kFitWidth);
    for (int percent : {50, 75, 100, 150, 200})
        m_zoom->addItem(QStringLiteral("%1 %").arg(percent), percent / 100.0);
    bar->addWidget(m_zoom);
    bar->addSeparator();
    QAction* print = action(QStringLiteral("print"), QStringLiteral("&Drucken…"),
                            QStringLiteral("Den Bericht drucken"));
    QAction* pdf = action(QStringLiteral("pdf"), QStringLiteral("Als &PDF speichern…"),
                          QStringLiteral("Den Bericht als PDF-Datei speichern"));
    QAction* close = action(QStringLiteral("close"), QStringLiteral("&Schließen"),
                            QStringLiteral("Die Vorschau schließen"));
    print->setShortcut(QKeySequence::Print);
    // Toolbar buttons take no focus: each command has a key of its own.
    pdf->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_first->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Home));
    m_last->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_End));
    m_zoom->setAccessibleName(QStringLiteral("Vergrößerung"));
    m_pageLabel->setAccessibleDescription(QStringLiteral("Angezeigte Seite"));

    m_scroll = new QScrollArea(this);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_view = new PageView(*m_document, m_scroll);
    m_view->setAccessibleName(QStringLiteral("Berichtsseite"));
    m_scroll->setWidget(m_view);
    // Makes the viewport's resize events pass through eventFilter.
    m_scroll->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(bar);
    // What the report notes below its totals (rows left out, odd values) is said at once.
    if (const std::vector<QString>& notes = m_document->notes(); !notes.empty()) {
        QStringList lines;
        for (const QString& note : notes)
            lines << QStringLiteral("Hinweis: ") + note;
        auto* label = new QLabel(lines.join(u'\n'), this);
        label->setObjectName(QStringLiteral("notes"));
        label->setWordWrap(true);
        label->setContentsMargins(6, 2, 6, 2);
        layout->addWidget(label);
    }
    // A short notice of what was done (the file a PDF went to).
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setContentsMargins(6, 2, 6, 2);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Takes no room until exportPdf has something to say.
    m_notice->hide();
    layout->addWidget(m_notice);
    // The stretch gives the spare height to the page; the toolbar and labels keep their own.
    layout->addWidget(m_scroll, 1);

    connect(m_first, &QAction::triggered, this, [this] { showPage(0); });
    connect(m_previous, &QAction::triggered, this, [this] { showPage(m_page - 1); });
    connect(m_next, &QAction::triggered, this, [this] { showPage(m_page + 1); });
    connect(m_last, &QAction::triggered, this, [this] { showPage(m_document->pageCount() - 1); });
    // Connected only now, because applyZoom needs the scroll area and the page widget, and filling
    // the box above already changes its index.
    connect(m_zoom, &QComboBox::currentIndexChanged, this, [this] { applyZoom(); });
    connect(print, &QAction::triggered, this, [this] { printReport(); });
    connect(pdf, &QAction::triggered, this, [this] { exportPdf(); });
    connect(close, &QAction::triggered, this, &QWidget::close);

    // The viewport may not have its final size yet; its later resize event fits the page again.
    m_zoom->setCurrentIndex(1);
    applyZoom();
    updateControls();
}

PreviewWindow::~PreviewWindow() = default;

// All paging ends here, so callers may pass a number out of range: with 5 pages, 7 becomes 4 and
// -1 becomes 0. The inner max keeps the upper limit from falling below the lower one when there
// are no pages, which std::clamp does not allow. The new page is shown from its top.
void PreviewWindow::showPage(int page)
{
    m_page = std::clamp(page, 0, std::max(m_document->pageCount() - 1, 0));
    applyZoom();
    m_scroll->verticalScrollBar()->setValue(0);
    updateControls();
}

// Gives the factor itself for a fixed choice and works it out from the visible area for the two
// fitting ones.
double PreviewWindow::zoom() const
{
    const double choice = m_zoom->currentData().toDouble();
    if (choice > 0)
        return choice;
    // A few pixels are held back so that the fitted page stays smaller than the visible area.
    const QSize room = m_scroll->viewport()->size() - QSize(8, 8);
    const QSizeF page = ReportDocument::pageSizeTwips() * (logicalDpiX() / 1440.0);
    const double byWidth = room.width() / page.width();
    const double byHeight = room.height() / page.height();
    // The whole page takes the smaller ratio: room for 800 x 600 and a page of 794 x 1123 pixels
    // give 1.01 by width and 0.53 by height, so 0.53. The lower limit covers a viewport so small
    // that the room is zero or negative.
    return std::max(0.05, choice == kFitWidth ? byWidth : std::min(byWidth, byHeight));
}

// A factor not yet in the list is added to it: 1.25 appears as "125 %". The label is rounded, the
// stored factor is not. Selecting the entry makes the box's signal call applyZoom; if it was
// already selected, there is no signal and nothing to change.
void PreviewWindow::setZoom(double factor)
{
    int index = m_zoom->findData(factor);
    if (index < 0) {
        m_zoom->addItem(QStringLiteral("%1 %").arg(std::lround(factor * 100)), factor);
        index = m_zoom->count() - 1;
    }
    m_zoom->setCurrentIndex(index);
}

void PreviewWindow::applyZoom()
{
    m_view->setPage(m_page, zoom());
}

// m_page counts from 0 and the label from 1. Must run after each change of m_page, or the buttons
// would keep the state of the page before.
void PreviewWindow::updateControls()
{
    const int count = m_document->pageCount();
    m_pageLabel->setText(QStringLiteral("Seite %1 von %2").arg(m_page + 1).arg(count));
    m_first->setEnabled(m_page > 0);
    m_previous->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < count);
    m_last->setEnabled(m_page + 1 < count);
}

void PreviewWindow::printReport()
{
    QPrinter& printer = m_printer;
    printer.setDocName(m_document->title());
    // The printer object is passed in and kept between runs, so a page range from an earlier print
    // is cleared before the dialog opens.
    printer.setFromTo(0, 0);
    if (!m_prompter.ShowPrinter(this, printer))
        return;
    int from = 0, to = m_document->pageCount() - 1;
    // The dialog counts pages from 1, the document from 0: pages 3 to 5 become 2 to 4. If the last
    // page is below the first, only the first is printed.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = printer.fromPage() - 1;
        to = std::max(printer.toPage(), printer.fromPage()) - 1;
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        from = to = m_page;
    }
    // The copy holds the document for the whole run, independent of the window's own pointer.
    const auto document = m_document;
    const Status s = runWithProgress(this, QStringLiteral("Drucken"), [&](const PageProgress& p) {
        return document->paint(printer, from, to, p);
    });
    // Cancelling comes back as an error with a text of its own; the user asked for it, so no
    // message follows.
    if (!s && s.error() != outputCancelled())
        m_prompter.message(this, s.error(), QStringLiteral("Fehler"), ui::Icon::Critical);
}

void PreviewWindow::exportPdf()
{
    ui::FileDialogSettings settings;
    settings.DialogTitle = QStringLiteral("Bericht als PDF speichern");
    settings.InitDir = ui::outputFolder();
    // The proposed name is made from the report's title and its period.
    settings.FileName = periodFileName(m_document->title(), periodFileTag(m_document->periodText()),
                                       QStringLiteral(".pdf"));
    settings.Filter = QStringLiteral("PDF-Datei (*.pdf)|*.pdf");
    settings.DefaultExt = QStringLiteral("pdf");
    const QString path = m_prompter.ShowSave(this, settings);
    // An empty path means the save dialog was cancelled. The path of the report's database goes
    // into the check of the target, and a refusal ends here before anything is written.
    if (path.isEmpty() ||
        !ui::confirmOutputTarget(m_prompter, this, path, {m_document->databasePath()}))
        return;
    const auto document = m_document;
    const Status s =
        runWithProgress(this, QStringLiteral("Als PDF speichern"),
                        [&](const PageProgress& p) { return document->writePdf(path, p); });
    // Success is told in the window itself, without a box to dismiss. After a cancelled or failed
    // run a notice from an earlier save stays as it was.
    if (s) {
        m_notice->setText(QStringLiteral("Gespeichert als „%1“.").arg(path));
        m_notice->show();
    } else if (s.error() != outputCancelled()) {
        m_prompter.message(this, s.error(), QStringLiteral("Fehler"), ui::Icon::Critical);
    }
}

// Page keys change the page at once and need no check at either end, since showPage limits the
// number. Home and End count only with Ctrl; without it they go on to the base class like any
// other key.
void PreviewWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageDown:
        showPage(m_page + 1);
        return;
    case Qt::Key_PageUp:
        showPage(m_page - 1);
        return;
    case Qt::Key_Home:
        if (event->modifiers() & Qt::ControlModifier) {
            showPage(0);
            return;
        }
        break;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier) {
            showPage(m_document->pageCount() - 1);
            return;
        }
        break;
    case Qt::Key_Escape:
        // Closing also deletes the window, so nothing here may use it afterwards.
        close();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

// A fixed factor does not depend on the window's size and is left alone. The event is only
// observed: the base class's answer is returned, so the viewport still handles its own resize.
bool PreviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The fitting zooms follow the visible area, which is laid out after the window's resize.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize &&
        m_zoom->currentData().toDouble() < 0)
        applyZoom();
    return QWidget::eventFilter(watched, event);
}

} // namespace orvan::reports
