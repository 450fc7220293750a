/*
 * Edits a list of numbers and a prefix for private calls and stores the differences on OK.
 * editProtectedNumbers reads both values and passes them to the dialog, which keeps them as its
 * state before the edit. Adding and removing change just the list widget, which is itself the
 * working copy. cmd_OK_Click compares it with the kept state and writes additions, then removals,
 * then the prefix; the dialog is accepted only when none of these failed.
 */
#include "names/widgets/ProtectedNumbersDialog.h"

#include "store/DataControl.h"
#include "ui/DialogParts.h"
#include "ui/Icons.h"
#include "ui/Prompter.h"
#include "ui/Twips.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvan::names {

namespace {

const QString kTitle = QStringLiteral("Geschützte Rufnummern");

} // namespace

GeschuetzteRufnummern::GeschuetzteRufnummern(store::DataControl& data,
                                             const store::ProtectedNumbers& numbers,
                                             const QString& privatePrefix, ui::Prompter& prompter,
                                             QWidget* parent)
    : QDialog(parent), m_data(data), m_prompter(prompter), m_before(numbers.numbers()),
      m_prefixBefore(privatePrefix)
{
    setObjectName(QStringLiteral("GeschuetzteRufnummern"));
    setWindowTitle(kTitle);
    setWindowIcon(ui::dialogIcon());
    auto* layout = new QVBoxLayout(this);
    auto* about = new QLabel(
        QStringLiteral("Verbindungen zu diesen Rufnummern oder Vorwahlen (Betriebsrat, "
                       "Beratungsstellen, Betriebsarzt) werden von der Übernahme an nur gekürzt "
                       "gespeichert, wie unter „Zielnummern kürzen“ eingestellt, mindestens um "
                       "drei Ziffern. Die volle Nummer erreicht die Datenbank nie; früher "
                       "gespeicherte Verbindungen bleiben, wie sie sind."),
        this);
    about->setWordWrap(true);
    layout->addWidget(about);

    auto* row = new QHBoxLayout;
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lst_Geschuetzt"));
    m_list->setAccessibleName(kTitle);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->addItems(m_before);
    m_list->setMinimumSize(ui::twipsSize(3000, 2400));
    row->addWidget(m_list);
    auto* side = new QVBoxLayout;
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("txt_Rufnummer"));
    m_number->setAccessibleName(QStringLiteral("Rufnummer oder Vorwahl"));
    m_number->setPlaceholderText(QStringLiteral("Rufnummer oder Vorwahl"));
    side->addWidget(m_number);
    // The captures by reference serve only while the constructor runs. The connected lambda
    // outlives it and therefore takes the member pointer by value.
    const auto button = [&](const QString& name, const QString& caption,
                            void (GeschuetzteRufnummern::*click)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Push buttons in a dialog are auto-default, so without this Enter in a text field could
        // press one of them.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, click] { (this->*click)(); });
        side->addWidget(b);
    };
    button(QStringLiteral("cmd_Hinzufuegen"), QStringLiteral("&Hinzufügen"),
           &GeschuetzteRufnummern::cmd_Hinzufuegen_Click);
    button(QStringLiteral("cmd_Entfernen"), QStringLiteral("&Entfernen"),
           &GeschuetzteRufnummern::cmd_Entfernen_Click);
    side->addStretch();
    row->addLayout(side);
    layout->addLayout(row);
    connect(m_number, &QLineEdit::returnPressed, this,
            &GeschuetzteRufnummern::cmd_Hinzufuegen_Click);

    auto* privateCalls = new QGroupBox(QStringLiteral("Privatgespräche"), this);
    auto* form = new QFormLayout(privateCalls);
    m_prefix = new QLineEdit(privatePrefix, privateCalls);
    m_prefix->setObjectName(QStringLiteral("txt_Privatvorwahl"));
    // addRow makes the field the buddy of its label, so Alt+V moves the focus to it.
    form->addRow(QStringLiteral("&Vorwahl der Anlage für Privatgespräche:"), m_prefix);
    auto* prefixAbout = new QLabel(
        QStringLiteral("Eine Verbindung, deren Rufnummer mit dieser Vorwahl beginnt, ist ein "
                       "Privatgespräch (leer: keine). Privatgespräche werden nie mit voller "
                       "Rufnummer gezeigt, gedruckt oder exportiert."),
        privateCalls);
    prefixAbout->setWordWrap(true);
    form->addRow(prefixAbout);
    layout->addWidget(privateCalls);

    layout->addWidget(ui::okCancel(this, [this] { cmd_OK_Click(); }));
}

QStringList GeschuetzteRufnummern::numbers() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        out << m_list->item(i)->text();
    return out;
}

void GeschuetzteRufnummern::cmd_Hinzufuegen_Click()
{
    // The cleaned form is what gets compared and listed, so two spellings that clean to the same
    // text count as one number. A refused input stays in the field to be corrected; a duplicate is
    // dropped silently and the field emptied.
    auto clean = store::PhoneBook::cleanNumber(m_number->text());
    if (!clean) {
        m_prompter.message(this, clean.error(), kTitle, ui::Icon::Warning);
        return;
    }
    if (!numbers().contains(*clean)) {
        QStringList all = numbers();
        all << *clean;
        // The order is that of strings, not of numeric values: 030, 0800, 110. The widget is then
        // refilled whole, which also drops the selection.
        all.sort();
        m_list->clear();
        m_list->addItems(all);
    }
    m_number->clear();
}

void GeschuetzteRufnummern::cmd_Entfernen_Click()
{
    // Deleting a QListWidgetItem takes it out of its list. selectedItems returns a list of its
    // own, so the deletions do not disturb the loop, and an empty selection does nothing.
    qDeleteAll(m_list->selectedItems());
}

void GeschuetzteRufnummern::cmd_OK_Click()
{
    const QString prefix = m_prefix->text().trimmed();
    // The prefix is checked before the first write, so a bad one leaves the database untouched.
    if (Status s = store::checkPrivatePrefix(prefix); !s) {
        m_prompter.message(this, s.error(), kTitle, ui::Icon::Warning);
        return;
    }
    const QStringList now = numbers();
    // Starts as success and keeps the first error. Once it holds one, the loops below run on
    // without writing and the prefix is skipped too.
    Status written;
    // With 0800 and 110 before and 0800 and 116 now, this loop adds 116, the next removes 110, and
    // 0800 is not written at all.
    for (const QString& number : now)
        if (written && !m_before.contains(number))
            if (auto added = store::addProtectedNumber(m_data, number); !added)
                written = Error{added.error()};
    for (const QString& number : m_before)
        if (written && !now.contains(number))
            if (auto removed = store::removeProtectedNumber(m_data, number); !removed)
                written = Error{removed.error()};
    if (written && prefix != m_prefixBefore)
        written = store::writeSetting(m_data, store::kPrivatePrefixSetting, prefix);
    if (!written) {
        m_prompter.message(this, written.error(), kTitle, ui::Icon::Critical);
        return;
    }
    accept();
}

// True means the dialog was closed with OK, also when nothing differed and so nothing was written.
bool editProtectedNumbers(QWidget* parent, store::DataControl& data, ui::Prompter& prompter)
{
    if (!data.isOpen()) {
        ui::sayNoDatabase(prompter, parent);
        return false;
    }
    auto numbers = store::readProtectedNumbers(data);
    // The setting is read only when the numbers could be; otherwise their error is passed on in
    // prefix. The one check below thus covers both reads, and after it both results may be
    // dereferenced.
    auto prefix = numbers ? store::readSetting(data, store::kPrivatePrefixSetting)
                          : Result<QString>(Error{numbers.error()});
    if (!prefix) {
        prompter.message(parent, prefix.error(), kTitle, ui::Icon::Critical);
        return false;
    }
    GeschuetzteRufnummern dialog(data, *numbers, *prefix, prompter, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace orvan::names
