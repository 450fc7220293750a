/*
 * Builds the fields that narrow the call list and turns what they hold into a store::CallFilter on
 * request. Every edit runs through fieldEdited, which colours the two dates and restarts a short
 * timer; when that runs out, changed is sent, and the listener then calls filter for the current
 * values. Nothing is cached: the dates are parsed again from the text each time they are needed.
 */
#include "app/FilterRow.h"

#include "store/Convert.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace orvan::app {

namespace {

// Long enough to join quick key strokes into one change, short enough that the list still seems to
// follow the typing.
constexpr int kTypingPauseMs = 150;

// Gives no date both for an empty field and for an unreadable text; readable tells the two apart.
// A day and month alone, such as 24.12, take the current year.
std::optional<QDate> readDate(const QLineEdit* edit)
{
    const QString text = edit->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    auto date = store::convert::parseGermanDate(
        text, store::convert::YearRule::CurrentYearIfMissing, QDate::currentDate().year());
    return date ? std::optional<QDate>(*date) : std::nullopt;
}

// An empty field counts as readable, since it simply sets no bound.
bool readable(const QLineEdit* edit)
{
    return edit->text().trimmed().isEmpty() || readDate(edit).has_value();
}

} // namespace

FilterRow::FilterRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FilterRow"));
    // Two lines: the period and the extensions, then the dialled number.
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    auto* first = new QHBoxLayout;
    auto* second = new QHBoxLayout;
    lines->addLayout(first);
    lines->addLayout(second);

    const auto label = [this](QHBoxLayout* row, const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        row->addWidget(l);
        row->addWidget(buddy);
    };
    const QString dateHint = QStringLiteral("Erlaubte Formate: T.M, T.M.J");
    m_von = new QLineEdit(this);
    m_von->setObjectName(QStringLiteral("txt_FilterVon"));
    m_bis = new QLineEdit(this);
    m_bis->setObjectName(QStringLiteral("txt_FilterBis"));
    // Wide enough for "01.10.1997" and a little more, like the period dialogs' boxes.
    const int dateWidth = fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) + 12;
    for (QLineEdit* edit : {m_von, m_bis}) {
        edit->setFixedWidth(dateWidth);
        edit->setToolTip(dateHint);
    }
    label(first, QStringLiteral("&Vom:"), m_von);
    label(first, QStringLiteral("&bis:"), m_bis);
    first->addSpacing(fontMetrics().horizontalAdvance(u'0') * 2);

    auto* tln = new QLabel(QStringLiteral("Tln:"), this);
    first->addWidget(tln);
    for (int i = 0; i < 8; ++i) {
        auto* box = new QCheckBox(QString::number(i + 1), this);
        box->setObjectName(QStringLiteral("chk_FilterNst(%1)").arg(i + 1));
        box->setToolTip(QStringLiteral("Keine Nebenstelle angekreuzt: alle Nebenstellen"));
        // A bare digit, spoken, needs to say what it counts.
        box->setAccessibleName(QStringLiteral("Nebenstelle %1").arg(i + 1));
        first->addWidget(box);
        // The box labelled 1 is stored at index 0; filter uses that index as its bit number, while
        // NSt takes the number on the label.
        m_nst[size_t(i)] = box;
        connect(box, &QCheckBox::toggled, this, &FilterRow::fieldEdited);
    }
    // Only possible after the loop, as the boxes do not exist before it.
    tln->setBuddy(m_nst[0]);
    first->addStretch(1);

    m_match = new QComboBox(this);
    m_match->setObjectName(QStringLiteral("cmb_FilterRufnummer"));
    m_match->addItem(QStringLiteral("enthält"));
    m_match->addItem(QStringLiteral("beginnt mit"));
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("txt_FilterRufnummer"));
    m_number->setMaxLength(40);
    m_number->setMinimumWidth(fontMetrics().horizontalAdvance(QString(20, u'0')) + 12);
    m_number->setToolTip(QStringLiteral("Ziffern der gewählten Rufnummer, oder ein Name aus "
                                        "dem Telefonbuch oder der Nebenstellen"));
    // The label names the choice beside it; the box itself needs a name of its own.
    m_number->setAccessibleName(QStringLiteral("Rufnummer"));
    auto* nummer = new QLabel(QStringLiteral("&Rufnummer:"), this);
    nummer->setBuddy(m_match);
    second->addWidget(nummer);
    second->addWidget(m_match);
    second->addWidget(m_number);
    second->addStretch(1);

    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(kTypingPauseMs);
    connect(m_pause, &QTimer::timeout, this, &FilterRow::changed);
    // Connected last: fieldEdited uses m_pause and both date fields, and the first addItem above
    // already changes the current index from -1 to 0, which would have called it before the timer
    // existed.
    for (QLineEdit* edit : {m_von, m_bis, m_number})
        connect(edit, &QLineEdit::textChanged, this, &FilterRow::fieldEdited);
    connect(m_match, &QComboBox::currentIndexChanged, this, &FilterRow::fieldEdited);
    // Setting the focus on the row as a whole puts the cursor into the first date.
    setFocusProxy(m_von);
}

void FilterRow::fieldEdited()
{
    // A date that is no date shows in red until it reads again.
    for (QLineEdit* edit : {m_von, m_bis}) {
        QPalette palette = edit->palette();
        // The normal colour comes from the default palette, because the field's own palette may
        // still hold the red of an earlier edit.
        palette.setColor(QPalette::Text,
                         readable(edit) ? QPalette().color(QPalette::Text) : QColor(Qt::red));
        edit->setPalette(palette);
    }
    // Starting a running timer begins the pause anew: edits at 0, 100 and 200 ms send one changed,
    // at about 350 ms.
    m_pause->start();
}

bool FilterRow::datesReadable() const
{
    return readable(m_von) && readable(m_bis);
}

store::CallFilter FilterRow::filter() const
{
    store::CallFilter filter;
    filter.from = readDate(m_von);
    filter.to = readDate(m_bis);
    // Box n sets bit n - 1: boxes 1 and 3 give 1 + 4 = 5. With no box ticked the mask keeps its
    // initial value, which stands for all extensions.
    for (int i = 0; i < 8; ++i)
        if (m_nst[size_t(i)]->isChecked())
            filter.extensions |= std::uint8_t(1u << i);
    // The one number field serves two searches, and just one of name and digits is filled from it.
    if (store::CallFilter::isNameSearch(m_number->text()))
        filter.name = m_number->text().trimmed();
    else
        filter.digits = store::CallFilter::digitsOf(m_number->text());
    // Index 1 is the second entry added in the constructor, "beginnt mit"; changing the order of
    // the entries there changes the meaning here.
    filter.numberMatch = m_match->currentIndex() == 1 ? store::CallFilter::NumberMatch::Prefix
                                                      : store::CallFilter::NumberMatch::Anywhere;
    return filter;
}

} // namespace orvan::app
