// Readability at today's fonts: every window grows with the font, and nothing the exchange can
// send is cut off, measured with the real font metrics of the platform.
#include "app/Help.h"
#include "app/Info.h"
#include "app/Main.h"
#include "common/Settings.h"
#include "download/core/Com.h"
#include "download/core/NewCallsModel.h"
#include "download/widgets/AktuelleVerb.h"
#include "download/widgets/Download.h"
#include "reports/widgets/PeriodDialogs.h"
#include "store/Maske.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestSupport.h"
#include "ui/CallListView.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace orvan;

namespace {

// The widest values the exchange can send, twice (a list of one row says little about rows).
const store::CallTexts kWidest{"28.08.08", "23:58",  "88:58:58", "8", "08888888888888888888",
                               "28888",    "8888,88"};
// An ordinary call, mixed with the widest one so that the lists are measured over rows of both
// kinds.
const store::CallTexts kPlain{"01.10.97", "08:15", "00:03:20", "5", "06923740419", "12", "1,44"};

// Drops the mnemonic marks, which are not drawn as characters: "&Laden" is measured as "Laden".
// Leaving them in would make a text that fits look too wide.
QString plain(QString text)
{
    return text.remove(u'&');
}

// Every control of window whose text does not fit it, and every list column narrower than its
// cells or its heading.
QStringList cutOff(QWidget* window)
{
    QStringList faults;
    // Notes one control with its name, text and size. An empty list means that everything fits, so
    // callers compare with QStringList() and a failing test prints what was cut off.
    const auto fault = [&](const QWidget* w, const QString& text) {
        faults << QStringLiteral("%1 \"%2\" (%3 x %4)")
                      .arg(w->objectName(), text)
                      .arg(w->width())
                      .arg(w->height());
    };
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // isVisibleTo asks whether the label would show if the window did. That lets a window be
        // measured before it is shown, as the download progress is below.
        if (label->text().isEmpty() || !label->isVisibleTo(window))
            continue;
        const QFontMetrics fm(label->font());
        // A wrapping label may be narrower than its text as long as the wrapped lines fit its
        // height. A label of one line needs the full text width and the height of one line.
        const bool fits = label->wordWrap()
                              ? label->heightForWidth(label->width()) <= label->height()
                              : fm.horizontalAdvance(plain(label->text())) <= label->width() &&
                                    fm.height() <= label->height();
        if (!fits)
            fault(label, label->text());
    }
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        const QFontMetrics fm(button->font());
        // What the style takes from each side of the button, margin and frame together. It counts
        // twice against the width.
        const int margin =
            button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
            button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        if (fm.horizontalAdvance(plain(button->text())) + 2 * margin > button->width() ||
            fm.height() > button->height())
            fault(button, button->text());
    }
    // The size hint includes the box itself and the gap before the text, which the text width
    // alone would miss.
    for (QCheckBox* box : window->findChildren<QCheckBox*>())
        if (box->sizeHint().width() > box->width())
            fault(box, box->text());
    // The 16 pixels leave room for the frame line on both sides of the title.
    for (QGroupBox* frame : window->findChildren<QGroupBox*>())
        if (QFontMetrics(frame->font()).horizontalAdvance(frame->title()) + 16 > frame->width())
            fault(frame, frame->title());
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
        // Rebuilds the option a line edit hands to its style, so that subElementRect returns the
        // area the text really gets. The frame width has to be set by hand, because initFrom does
        // not know it.
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        QRect inside = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        inside = inside.marginsRemoved(edit->textMargins());
        // A line edit keeps two pixels free on each side of its text.
        if (QFontMetrics(edit->font()).horizontalAdvance(edit->text()) > inside.width() - 4)
            fault(edit, edit->text());
    }
    for (QAbstractItemView* list : window->findChildren<QAbstractItemView*>()) {
        // The call lists: the main window's table and the review dialog's tree.
        if (!qobject_cast<QTreeView*>(list) && !qobject_cast<ui::CallListView*>(list))
            continue;
        const QHeaderView* header = ui::columnHeader(list);
        // What the view's own delegate needs for the rows it shows.
        const QAbstractItemView* view = list;
        // Sums the visible columns only, since a hidden one takes no room in the viewport.
        int total = 0;
        for (int c = 0; c < list->model()->columnCount(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            const int width = header->sectionSize(c);
            total += width;
            const QString heading = list->model()->headerData(c, Qt::Horizontal).toString();
            const int cells = view->sizeHintForColumn(c);
            const int head = header->sectionSizeHint(c);
            // One entry for a column even if both its cells and its heading are too wide. The
            // count of exactly one fault in nothingCutOff relies on this.
            if (cells > width || head > width)
                faults << QStringLiteral("%1 column %2 (%3 < cells %4, heading %5)")
                              .arg(list->objectName(), heading)
                              .arg(width)
                              .arg(cells)
                              .arg(head);
        }
        // All seven columns side by side, without scrolling.
        if (total > list->viewport()->width())
            faults << QStringLiteral("%1 columns %2 wide in %3")
                          .arg(list->objectName())
                          .arg(total)
                          .arg(list->viewport()->width());
    }
    return faults;
}

} // namespace

// Runs the layout rules and the real windows under different application fonts. Font and layout
// scale are global to the process, so each test function has to hand them back unchanged.
class TestLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void scaleOfFont_data();
    void scaleOfFont();
    void growsWithTheFont();
    void nothingCutOff_data();
    void nothingCutOff();

private:
    // The application font before any test changed it. Enlarged fonts are worked out from this
    // one, so factors do not multiply from one data row to the next.
    QFont m_defaultFont;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLayout::initTestCase()
{
    m_defaultFont = QApplication::font();
}

void TestLayout::init()
{
    test::resetUserFolders();
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestLayout::cleanup()
{
    QApplication::setFont(m_defaultFont);
    // Ends any fixed scale, so that the next test takes its scale from the font again.
    ui::overrideLayoutScale(std::nullopt);
}

void TestLayout::scaleOfFont_data()
{
    // The expected scale is the larger of the two ratios to the 6 x 13 design font at 96 DPI. For
    // the wider characters that is 7.62 / 6 = 1.27, not 14 / 13 = 1.08. At 192 DPI the metrics are
    // halved first, and 6.02 / 6 = 1.003 counts as 1.
    QTest::addColumn<double>("characterWidth");
    QTest::addColumn<double>("lineHeight");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<double>("scale");
    QTest::newRow("design font") << 6.0 << 13.0 << 96.0 << 1.0;
    QTest::newRow("a hair off the design font") << 6.02 << 12.97 << 96.0 << 1.0;
    QTest::newRow("design font at 192 DPI") << 12.0 << 26.0 << 192.0 << 1.0;
    QTest::newRow("wider characters") << 7.62 << 14.0 << 96.0 << 1.27;
    QTest::newRow("taller lines") << 6.0 << 19.5 << 96.0 << 1.5;
    QTest::newRow("smaller font") << 4.5 << 9.75 << 96.0 << 0.75;
}

void TestLayout::scaleOfFont()
{
    QFETCH(double, characterWidth);
    QFETCH(double, lineHeight);
    QFETCH(double, dpi);
    QFETCH(double, scale);
    QCOMPARE(ui::layoutScaleFor({characterWidth, lineHeight, dpi}), scale);
}

void TestLayout::growsWithTheFont()
{
    const double before = ui::layoutScale();
    QVERIFY(before > 1.0); // today's default font is larger than the design font
    // The main window's design client area, 477 x 257 pixels at scale 1 and 15 twips a pixel.
    const QSize main = ui::twipsSize(7155, 3855);
    QFont larger = m_defaultFont;
    larger.setPointSizeF(m_defaultFont.pointSizeF() * 1.5);
    QApplication::setFont(larger);
    const double after = ui::layoutScale();
    // Text metrics need not grow exactly in step with the point size, so anything from 1.4 to 1.6
    // will do.
    QVERIFY2(std::abs(after / before - 1.5) < 0.1, qPrintable(QString::number(after / before)));
    const QSize grown = ui::twipsSize(7155, 3855);
    // Compared with the measured ratio, not with 1.5, so only rounding to whole pixels is left. On
    // 257 pixels of height that shifts the ratio by about 0.005 at most.
    QVERIFY(std::abs(double(grown.width()) / main.width() - after / before) < 0.01);
    QVERIFY(std::abs(double(grown.height()) / main.height() - after / before) < 0.01);
}

void TestLayout::nothingCutOff_data()
{
    QTest::addColumn<double>("fontFactor");
    QTest::newRow("default font") << 1.0;
    QTest::newRow("1.5 x default font") << 1.5;
}

void TestLayout::nothingCutOff()
{
    QFETCH(double, fontFactor);
    QFont font = m_defaultFont;
    // Set before any window is built, so that each one is laid out under this font from the start.
    font.setPointSizeF(m_defaultFont.pointSizeF() * fontFactor);
    QApplication::setFont(font);

    const QString file =
        test::makeCallDatabase(m_dir->filePath("calls.mdb"), {kWidest, kPlain, kWidest, kPlain});
    // The main window finds its database through this setting, so no open dialog is needed.
    common::Settings::write(common::kLastFileKey, file);
    test::ScriptedPrompter prompter;
    app::HelpWindowEngine help;
    QPrinter printer(QPrinter::HighResolution);
    app::Main main(prompter, help, printer);
    QVERIFY(main.Form_Load(false));
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QCOMPARE(main.callList().rowCount(), 4);
    QCOMPARE(cutOff(&main), QStringList());
    // "Tln" at its design width in pixels (125 twips) is too narrow for an extension.
    ui::CallListView* list = main.lst_AlleVerb();
    const int tln = list->columnWidth(store::Nst);
    // Shows that cutOff does find a fault: 125 / 15 gives 8 pixels. Narrowing one column cannot
    // push the sum past the viewport, so this column is the one entry expected.
    list->setColumnWidth(store::Nst, 8);
    QCOMPARE(cutOff(&main).size(), 1);
    list->setColumnWidth(store::Nst, tln);
    main.showFilterRow(true);
    QCOMPARE(cutOff(&main), QStringList());

    std::vector<download::JournalCall> calls;
    // The same alternation as in the database, so the review list is measured with the same widest
    // texts as the main list.
    for (int i = 0; i < 4; ++i)
        calls.push_back({i + 1, i % 2 ? kPlain : kWidest});
    download::AktuelleVerb review(*main.maske(), prompter, m_dir->filePath("journal"), calls);
    review.show();
    QVERIFY(QTest::qWaitForWindowExposed(&review));
    QCOMPARE(review.newCalls().rowCount(), 4);
    QCOMPARE(cutOff(&review), QStringList());

    download::Com com;
    download::NewCallsModel none;
    // Measured without being shown: its labels are judged by whether they would be visible.
    download::Download progress(com, none, prompter);
    QCOMPARE(cutOff(&progress), QStringList());
    // The longest status: loading, with the number of lines read so far.
    progress.findChild<QLabel*>(QStringLiteral("Status"))
        ->setText(QStringLiteral("Laden der Verbindungsdaten (8888)"));
    QCOMPARE(cutOff(&progress), QStringList());

    // The period dialogs want something to start a report with. No button is pressed here, so it
    // is never called.
    const auto launch = [](const reports::PeriodChoice&) { return Status{}; };
    reports::Übersicht overview(main.callList(), prompter, launch);
    overview.show();
    QCOMPARE(cutOff(&overview), QStringList());
    reports::Bericht report(main.callList(), prompter, launch);
    report.show();
    QCOMPARE(cutOff(&report), QStringList());

    app::Info info;
    info.show();
    QCOMPARE(cutOff(&info), QStringList());
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
