/*
 * Asks for a period, reads the call statistics for it and shows them as pages that can be printed
 * or saved as PDF. mnu_Statistik() runs the dialog, whose callback reads the figures and creates
 * the window; the window appears once the dialog is gone. Screen and printer both draw through
 * paintStatisticsPage() in the same page coordinates, differing only in scale. The window owns the
 * one Statistics object, and the page widget paints from it by reference, so choosing another
 * extension replaces the object in place and repaints.
 */
#include "reports/widgets/StatisticsWindow.h"

#include "reports/widgets/ReportLaunch.h"
#include "store/Convert.h"
#include "ui/Icons.h"
#include "ui/Prompter.h"
#include "ui/Twips.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace orvan::reports {

namespace {

// The logical size of a page, which the screen and the printer scale to their own pixels. As
// doubles they also keep the divisions below from being cut to whole numbers.
constexpr double kPageWidth = 11906;
constexpr double kPageHeight = 16838;

// The page, white on grey, as wide as the window allows and as tall as that width makes it.
class Page : public QWidget
{
public:
    // Only a reference is kept, so the widget paints whatever the window's statistics hold at that
    // moment; an update() is enough after they change.
    Page(const Statistics& statistics, QWidget* parent) : QWidget(parent), m_statistics(statistics)
    {
        setObjectName(QStringLiteral("Seite"));
        setAccessibleName(kStatisticsTitle);
    }

    // The counterpart of the scale in paintEvent(): the pages plus a margin above, between and
    // below them. At a width of 520, 500 remain for the page and its height rounds to 707, so one
    // page would need 727 and two would need 1444.
    static int heightFor(int width)
    {
        return kStatisticsPages *
                   int(std::lround((width - 2 * kMargin) * kPageHeight / kPageWidth)) +
               (kStatisticsPages + 1) * kMargin;
    }

protected:
    // The scale is the smaller of what width and height allow, so the rounding in heightFor()
    // cannot push the last page over the edge.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(128, 128, 128));
        // The pages one below the other.
        const double scale = std::min((width() - 2.0 * kMargin) / kPageWidth,
                                      (height() - (kStatisticsPages + 1.0) * kMargin) /
                                          kPageHeight / kStatisticsPages);
        for (int n = 0; n < kStatisticsPages; ++n) {
            // Centred across the widget; each further page starts one page height and one margin
            // lower.
            const QRectF page((width() - kPageWidth * scale) / 2,
                              kMargin + n * (kPageHeight * scale + kMargin), kPageWidth * scale,
                              kPageHeight * scale);
            // Without save and restore, the shift and scale of one page would add up with those of
            // the next.
            p.save();
            p.fillRect(page, Qt::white);
            p.translate(page.topLeft());
            p.scale(scale, scale);
            paintStatisticsPage(p, m_statistics, n);
            p.restore();
        }
    }

private:
    static constexpr int kMargin = 10;
    const Statistics& m_statistics;
};

// Scrolls the page up and down when the window is less tall than it; the page always takes
// the width of the window, never less than a readable one.
class PageScroll : public QScrollArea
{
public:
    PageScroll(Page* page, QWidget* parent) : QScrollArea(parent), m_page(page)
    {
        setObjectName(QStringLiteral("SeiteRollen"));
        setFrameShape(QFrame::NoFrame);
        // With the bar always there, the viewport's width does not depend on the page's height. A
        // bar that came and went would change the very width the height is computed from.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The scroll area must not size the page itself, as resizeEvent() sets a fixed size.
        setWidgetResizable(false);
        // The scroll area takes ownership of the page here, replacing the parent it was created
        // with.
        setWidget(page);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(ui::twipsSize(3000, 3000));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        // 4500 twips are 300 pixels at 96 dpi. In a narrower viewport the page keeps that width
        // and is scrolled sideways.
        const int width = std::max(viewport()->width(), ui::toPixels(4500));
        m_page->setFixedSize(width, Page::heightFor(width));
    }

private:
    Page* m_page;
};

} // namespace

// Supplies the period dialog with its own empty-data message, size and title. With
// CustomizeWindowHint the title bar shows just the parts listed, the title and the close button.
Statistik::Statistik(const store::CallListModel& calls, ui::Prompter& prompter, PeriodLaunch launch,
                     QWidget* parent)
    : PeriodDialog(calls, prompter, std::move(launch),
                   QStringLiteral("Es sind keine Daten für eine Statistik vorhanden"), parent,
                   Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Statistik"));
    setWindowTitle(kStatisticsTitle);
    ui::setFixedClientSizeTwips(this, 3075, 1395);
    placeButtons(900);
    finishLayout();
}

StatisticsWindow::StatisticsWindow(Statistics statistics, QString databasePath,
                                   ui::Prompter& prompter, QPrinter& printer, QWidget* parent)
    : QWidget(parent, Qt::Window), m_statistics(std::move(statistics)),
      m_databasePath(std::move(databasePath)), m_prompter(prompter), m_printer(printer)
{
    setObjectName(QStringLiteral("StatisticsWindow"));
    // The window frees itself on closing, so whoever created it must not use the pointer after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kStatisticsTitle);
    setWindowIcon(ui::programIcon());
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    m_print = new QPushButton(QStringLiteral("&Drucken..."), this);
    m_print->setObjectName(QStringLiteral("cmd_Drucken"));
    m_pdf = new QPushButton(QStringLiteral("Als &PDF speichern..."), this);
    m_pdf->setObjectName(QStringLiteral("cmd_PDF"));
    auto* close = new QPushButton(QStringLiteral("&Schließen"), this);
    close->setObjectName(QStringLiteral("cmd_Schliessen"));
    connect(m_print, &QPushButton::clicked, this, &StatisticsWindow::print);
    connect(m_pdf, &QPushButton::clicked, this, &StatisticsWindow::exportPdf);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    m_extension = new QComboBox(this);
    m_extension->setObjectName(QStringLiteral("cbo_Nebenstelle"));
    // "Keine" takes index 0 and the extensions follow from 1 without gaps, so an entry's index
    // equals its extension number. The setCurrentIndex() calls with numbersExtension depend on
    // this.
    m_extension->addItem(QStringLiteral("Keine"), 0);
    for (int e = 1; e <= store::kExtensionCount; ++e)
        m_extension->addItem(m_statistics.extensionNames.label(e), e);
    m_extension->setCurrentIndex(m_statistics.numbersExtension);
    auto* extensionLabel = new QLabel(QStringLiteral("&Rufnummern der Nebenstelle:"), this);
    extensionLabel->setBuddy(m_extension);
    // activated is sent for a choice by the user and not for setCurrentIndex(), so showNumbersOf()
    // can set the box without calling itself again.
    connect(m_extension, &QComboBox::activated, this,
            [this](int index) { showNumbersOf(m_extension->itemData(index).toInt()); });
    bar->addWidget(m_print);
    bar->addWidget(m_pdf);
    bar->addSpacing(ui::toPixels(300));
    bar->addWidget(extensionLabel);
    bar->addWidget(m_extension);
    bar->addStretch();
    bar->addWidget(close);
    layout->addLayout(bar);
    // The page must get the member: the constructor's parameter has been moved from and ends with
    // the constructor.
    m_page = new Page(m_statistics, this);
    layout->addWidget(new PageScroll(static_cast<Page*>(m_page), this), 1);
    resize(ui::twipsSize(9000, 12000));
}

// Period, digits and print date are taken from the current statistics, so the new reading is asked
// to differ only in the extension. If it fails, the old figures stay on display and the box goes
// back to their extension.
void StatisticsWindow::showNumbersOf(int extension)
{
    if (extension == m_statistics.numbersExtension)
        return;
    // The numbers are summed in the same pass as everything else, so the period is read again.
    auto again = readStatistics(m_databasePath, m_statistics.from, m_statistics.to,
                                m_statistics.shortenDigits, m_statistics.printDate, extension);
    if (!again) {
        m_prompter.message(this, again.error(), QStringLiteral("Fehler"), ui::Icon::Critical);
        m_extension->setCurrentIndex(m_statistics.numbersExtension);
        return;
    }
    // Assigned into the same object because the page holds a reference to it.
    m_statistics = std::move(again).value();
    m_extension->setCurrentIndex(m_statistics.numbersExtension);
    m_page->update();
}

void StatisticsWindow::print()
{
    // Declining the printer dialog ends here, before a print job is begun.
    if (!m_prompter.ShowPrinter(this, m_printer))
        return;
    QPainter painter;
    if (!painter.begin(&m_printer)) {
        m_prompter.message(this, QStringLiteral("Der Drucker kann nicht angesprochen werden."),
                           QStringLiteral("Fehler"), ui::Icon::Critical);
        return;
    }
    const QRect area = m_printer.pageLayout().paintRectPixels(m_printer.resolution());
    // The smaller ratio fits the whole page into the printable area undistorted: for 4700 by 6800
    // pixels the ratios are about 0.395 and 0.404, and 0.395 is used.
    const double scale = std::min(area.width() / kPageWidth, area.height() / kPageHeight);
    painter.scale(scale, scale);
    for (int page = 0; page < kStatisticsPages; ++page) {
        // begin() has already opened the first sheet, so a new one is needed only from the second
        // page on. The painter's scale stays in force across sheets.
        if (page > 0)
            m_printer.newPage();
        paintStatisticsPage(painter, m_statistics, page);
    }
    painter.end();
}

void StatisticsWindow::exportPdf()
{
    ui::FileDialogSettings settings;
    settings.DialogTitle = QStringLiteral("Statistik als PDF speichern");
    settings.InitDir = ui::outputFolder();
    settings.FileName =
        periodFileName(QStringLiteral("Statistik"),
                       periodFileTag(m_statistics.from, m_statistics.to), QStringLiteral(".pdf"));
    settings.Filter = QStringLiteral("PDF-Datei (*.pdf)|*.pdf");
    settings.DefaultExt = QStringLiteral("pdf");
    const QString path = m_prompter.ShowSave(this, settings);
    // An empty name means no file was chosen and ends without a message or a further question.
    // Otherwise the target has to be confirmed, with the database's path passed along, before
    // anything is written.
    if (path.isEmpty() || !ui::confirmOutputTarget(m_prompter, this, path, {m_databasePath}))
        return;
    // Writes from the statistics, not from the widget, so window size and scroll position have no
    // effect, while the extension chosen last does.
    if (Status s = writeStatisticsPdf(m_statistics, path); !s)
        m_prompter.message(this, s.error(), QStringLiteral("Fehler"), ui::Icon::Critical);
}

void mnu_Statistik(const ReportContext& context, QPrinter& printer)
{
    // Set by the callback only when the figures were read; it stays null after a cancel, and then
    // no window opens.
    StatisticsWindow* shown = nullptr;
    {
        Statistik dialog(
            context.calls, context.prompter,
            [&](const PeriodChoice& choice) -> Status {
                const QString path = context.databasePath ? context.databasePath() : QString();
                // Unlike the statement of private calls, a date without a year is accepted here
                // and takes the current one.
                const auto from = store::convert::parseGermanDate(
                    choice.start, store::convert::YearRule::CurrentYearIfMissing,
                    QDate::currentDate().year());
                const auto to = store::convert::parseGermanDate(
                    choice.end, store::convert::YearRule::CurrentYearIfMissing,
                    QDate::currentDate().year());
                if (!from || !to)
                    return Error{QStringLiteral("Das eingegebene Datumsformat ist ungültig!")};
                const int digits = ui::shortenSetting(context.prompter, context.parent).digits;
                // This reading runs directly in the callback, without a worker thread, so the
                // dialog waits until it is done.
                auto statistics = readStatistics(path, *from, *to, digits, QDate::currentDate());
                if (!statistics)
                    return Error{statistics.error()};
                // Created hidden while the dialog is still modal, and shown below after the inner
                // scope has destroyed the dialog. The path goes along because the window reads the
                // database again for another extension.
                shown = new StatisticsWindow(std::move(statistics).value(), path, context.prompter,
                                             printer, context.parent);
                return {};
            },
            context.parent);
        dialog.Form_Load();
        dialog.exec();
    }
    if (shown) {
        shown->show();
        shown->raise();
        shown->activateWindow();
    }
}

} // namespace orvan::reports
