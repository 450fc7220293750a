/*
 * Builds the two dialogs that ask for a report's period and starts the report from them. The base
 * constructor makes the shared controls, and each derived constructor then sets the window's size,
 * places the buttons and adds what is its own. Form_Load proposes the first and last date of the
 * call list. OK runs the dialog's own check, reads both dates and calls the launch; only when that
 * succeeds are choices saved and the dialog closed, while a failure shows a message and leaves the
 * input as it is.
 */
#include "reports/widgets/PeriodDialogs.h"

#include "common/Settings.h"
#include "store/CallListModel.h"
#include "store/Convert.h"
#include "ui/Icons.h"
#include "ui/Prompter.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orvan::reports {

namespace {

// These dates stand in the fields from construction on, and Form_Load puts them back when the call
// list yields no period.
const QString kDesignStart = QStringLiteral("01.10.1997");
const QString kDesignEnd = QStringLiteral("01.11.1997");

// Turns what was typed into the long date form, so the launch gets one format however short the
// input was. A date without a year, such as "5.3", is taken in the current year; text that is no
// date gives nullopt.
std::optional<QString> readDate(const QString& text)
{
    auto date = store::convert::parseGermanDate(
        text, store::convert::YearRule::CurrentYearIfMissing, QDate::currentDate().year());
    if (!date)
        return std::nullopt;
    return store::convert::formatLongDate(*date);
}

} // namespace

QString dateFormatMessage()
{
    return QStringLiteral(
        "Das eingegebene Datumsformat ist ungültig!\r\rErlaubte Formate: T.M, T.M.J");
}

// Keeps references to the call list and the prompter, so both must outlive the dialog. The
// window's size and the height of the buttons are left to the derived constructors.
PeriodDialog::PeriodDialog(const store::CallListModel& calls, ui::Prompter& prompter,
                           PeriodLaunch launch, QString noDataText, QWidget* parent,
                           Qt::WindowFlags flags)
    : QDialog(parent, flags), m_prompter(prompter), m_calls(calls), m_launch(std::move(launch)),
      m_noDataText(std::move(noDataText))
{
    setWindowIcon(ui::dialogIcon());
    setSizeGripEnabled(false);
    m_frame1 = new QGroupBox(QStringLiteral("Geben Sie den Zeitraum an:"), this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    ui::placeTwips(m_frame1, 60, 60, 2955, 675);
    m_labels[0] = new QLabel(QStringLiteral("Vom:"), m_frame1);
    m_labels[1] = new QLabel(QStringLiteral("bis:"), m_frame1);
    ui::placeTwips(m_labels[0], 60, 300, 435, 255);
    ui::placeTwips(m_labels[1], 1560, 300, 315, 255);
    // The array counts from 0, the object names and Label() from 1: m_labels[0] is "Label1".
    for (int i = 0; i < 2; ++i) {
        m_labels[size_t(i)]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        m_labels[size_t(i)]->setAlignment(Qt::AlignRight | Qt::AlignTop);
    }
    m_von = new QLineEdit(kDesignStart, m_frame1);
    m_von->setObjectName(QStringLiteral("txt_von"));
    ui::placeTwips(m_von, 540, 240, 915, 315);
    m_bis = new QLineEdit(kDesignEnd, m_frame1);
    m_bis->setObjectName(QStringLiteral("txt_bis"));
    ui::placeTwips(m_bis, 1920, 240, 915, 315);
    // The boxes are little wider than a date on the layout scale: no margins inside the frame.
    for (QLineEdit* edit : {m_von, m_bis})
        edit->setTextMargins(0, 0, 0, 0);
    m_labels[0]->setBuddy(m_von);
    m_labels[1]->setBuddy(m_bis);
    m_von->setAccessibleDescription(QStringLiteral("Erster Tag des Zeitraums, als T.M.J"));
    m_bis->setAccessibleDescription(QStringLiteral("Letzter Tag des Zeitraums, als T.M.J"));

    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_ok->setObjectName(QStringLiteral("cmd_OK"));
    m_ok->setDefault(true);
    m_abbruch = new QPushButton(QStringLiteral("&Abbruch"), this);
    m_abbruch->setObjectName(QStringLiteral("cmd_Abbruch"));
    // In a dialog a focused button with autoDefault takes over the Enter key; switched off here,
    // Enter does not move from OK to Abbruch by focus alone.
    m_abbruch->setAutoDefault(false);
    // Connected in the base class, yet the virtual checks reach the derived dialog, because a
    // click comes only after construction.
    connect(m_ok, &QPushButton::clicked, this, [this] { cmd_OK_Click(); });
    connect(m_abbruch, &QPushButton::clicked, this, [this] { cmd_Abbruch_Click(); });
}

// Only the height differs between the dialogs, as it depends on what lies above the buttons.
void PeriodDialog::placeButtons(int top)
{
    ui::placeTwips(m_ok, 180, top, 1215, 375);
    ui::placeTwips(m_abbruch, 1680, top, 1215, 375);
}

void PeriodDialog::Form_Load()
{
    ui::centreOnScreen(this);
    std::optional<QDate> earliest, latest;
    bool readable = m_calls.rowCount() > 0;
    // The list need not be sorted, so each row is compared with both ends found so far. One row
    // without a valid date ends the search and makes the whole list count as unreadable, just as
    // an empty list does.
    for (int row = 0; readable && row < m_calls.rowCount(); ++row) {
        const std::optional<QDate> date = m_calls.date(row);
        if (!date || !date->isValid()) {
            readable = false;
            break;
        }
        if (!earliest || *date < *earliest)
            earliest = date;
        if (!latest || *date > *latest)
            latest = date;
    }
    // This is a notice, not a failure: the dialog stays usable and the user can type a period.
    if (!readable) {
        m_von->setText(kDesignStart);
        m_bis->setText(kDesignEnd);
        m_prompter.message(this, m_noDataText, QStringLiteral("Warnung"), ui::Icon::Information);
        return;
    }
    m_von->setText(store::convert::formatLongDate(*earliest));
    m_bis->setText(store::convert::formatLongDate(*latest));
    // setText leaves the cursor at the end; moved to the front, a narrow field shows the beginning
    // of the date.
    m_von->setCursorPosition(0);
    m_bis->setCursorPosition(0);
}

// The order matters: the dialog's own check speaks first, then the dates, and the launch sees only
// input that passed both. Each early return leaves the dialog open.
void PeriodDialog::cmd_OK_Click()
{
    if (!checkBeforeDates())
        return;
    const std::optional<QString> start = readDate(m_von->text());
    // The end is read only if the start was valid, so two bad dates still give one message.
    const std::optional<QString> end = start ? readDate(m_bis->text()) : std::nullopt;
    if (!start || !end) {
        m_prompter.message(this, dateFormatMessage(), QStringLiteral("Fehler"), ui::Icon::Critical);
        return;
    }
    // Calling an empty std::function would throw, so it is tested first.
    const Status launched =
        m_launch ? m_launch({*start, *end, extensions(), pagePerExtension()}) : Status();
    if (!launched) {
        m_prompter.message(
            this, QStringLiteral("Der Bericht kann nicht erstellt werden.\r\r") + launched.error(),
            QStringLiteral("Fehler"), ui::Icon::Critical);
        return;
    }
    // Reached only after a successful launch, so a failed or cancelled dialog does not change the
    // saved choice.
    confirmed();
    accept();
}

// Uses the base class's defaults: no check before the dates, no extensions and no page per
// extension.
Übersicht::Übersicht(const store::CallListModel& calls, ui::Prompter& prompter, PeriodLaunch launch,
                     QWidget* parent)
    : PeriodDialog(
          calls, prompter, std::move(launch),
          QStringLiteral("Es sind keine Daten für eine Übersicht vorhanden"), parent,
          // Fixed border, a title bar without buttons; a window of its own in the task bar.
          Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
              Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Übersicht"));
    setWindowTitle(QStringLiteral("Verbindungsübersicht"));
    ui::setFixedClientSizeTwips(this, 3075, 1395);
    // The frame above ends at 60 + 675 = 735.
    placeButtons(900);
}

// The layout is decided once, from the names the call list has at construction.
Bericht::Bericht(const store::CallListModel& calls, ui::Prompter& prompter, PeriodLaunch launch,
                 QWidget* parent)
    : PeriodDialog(calls, prompter, std::move(launch),
                   QStringLiteral("Es sind keine Daten für einen Bericht vorhanden"), parent,
                   // Fixed border with a close button; a dialog of its owner, not in the task bar.
                   Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Bericht"));
    setWindowTitle(QStringLiteral("Liste der Verbindungen"));
    // With names, two columns of four boxes "3 Buchhaltung" in a wider dialog; without, the
    // bare numbers in four columns of two.
    const store::ExtensionNames& names = calls.extensionNames();
    const bool named = !names.empty();
    // Four rows instead of two need 2 * 240 = 480 twips more; everything below the boxes moves
    // down by as much.
    const int grow = named ? 480 : 0;
    const int widen = named ? 4245 : 0;
    ui::setFixedClientSizeTwips(this, 3075 + widen, 2535 + grow);

    constexpr int frameLeft = 60, frameTop = 840;
    m_frame2 = new QGroupBox(QStringLiteral("Geben Sie die Nebenstellen an:"), this);
    m_frame2->setObjectName(QStringLiteral("Frame2"));
    ui::placeTwips(m_frame2, frameLeft, frameTop, 2955 + widen, 795 + grow);
    // Numbered down each column; places in dialog coordinates.
    const int rows = named ? 4 : 2;
    for (int i = 0; i < 8; ++i) {
        // A checkbox takes a single & as the mark of its shortcut key; doubled, it is shown as
        // part of the name.
        auto* box = new QCheckBox(named ? names.label(i + 1).replace(u'&', QStringLiteral("&&"))
                                        : QString::number(i + 1),
                                  m_frame2);
        box->setObjectName(QStringLiteral("NSt%1").arg(i + 1));
        // A bare digit as the caption needs to say what it counts when spoken.
        box->setAccessibleName(QStringLiteral("Nebenstelle ") + names.label(i + 1));
        // Box 6 (i = 5) with names is in column 1, row 1: left 3810, top 1320, which is 3750 and
        // 480 inside the frame. Without names it is in column 2, row 1, at left 1680. The frame's
        // corner is subtracted because the boxes are its children.
        const int left = 360 + (i / rows) * (named ? 3450 : 660);
        const int top = 1080 + (i % rows) * 240;
        ui::placeTwips(box, left - frameLeft, top - frameTop, named ? 3300 : 495, 195);
        m_nst[size_t(i)] = box;
    }
    m_neueSeite = new QCheckBox(QStringLiteral("Neue &Seite je Nebenstelle"), this);
    m_neueSeite->setObjectName(QStringLiteral("chk_NeueSeite"));
    ui::placeTwips(m_neueSeite, 180, 1710 + grow, 2835, 240);
    // Any stored value other than "1" leaves the box unchecked.
    m_neueSeite->setChecked(common::Settings::read(kPagePerExtensionKey) == u"1");
    placeButtons(2040 + grow);
    // Tab order follows creation by default, and the base class created OK and Abbruch before
    // these boxes. The chain puts boxes 1 to 8 and the page option between the end date and OK.
    setTabOrder(txt_bis(), m_nst[0]);
    for (int i = 0; i < 7; ++i)
        setTabOrder(m_nst[size_t(i)], m_nst[size_t(i) + 1]);
    setTabOrder(m_nst[7], m_neueSeite);
    setTabOrder(m_neueSeite, cmd_OK());
}

// Runs before the dates are read, so a missing extension is reported even if a date is wrong too.
bool Bericht::checkBeforeDates()
{
    if (!extensions().isEmpty())
        return true;
    m_prompter.message(this, QStringLiteral("Bitte geben Sie mindestens EINE Nebenstelle an!"),
                       QStringLiteral("Fehler"), ui::Icon::Critical);
    return false;
}

bool Bericht::pagePerExtension() const
{
    return m_neueSeite->isChecked();
}

// Writes "1" or "0", the form the constructor compares with when the dialog is next opened.
void Bericht::confirmed()
{
    common::Settings::write(kPagePerExtensionKey,
                            m_neueSeite->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

// Index 0 is extension 1, and the loop makes the list ascending: boxes 2 and 5 checked give 2, 5.
QList<int> Bericht::extensions() const
{
    QList<int> checked;
    for (int i = 0; i < 8; ++i)
        if (m_nst[size_t(i)]->isChecked())
            checked << i + 1;
    return checked;
}

} // namespace orvan::reports
