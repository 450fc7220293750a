/*
 * Lets the user edit extension names and exchange identifiers, the phone book, and the shortening
 * of dialled numbers, each in a modal dialog. The two database commands at the end first check
 * that a database is open, read its current values and hand the dialog a copy together with a
 * callback that writes to that database. On OK the dialog rebuilds the values from its widgets,
 * checks them and calls the callback; it closes as accepted only if that succeeds, so the
 * command's true result means the values were stored. The shortening dialog has no callback and
 * needs no database, because it reads and writes the program settings itself.
 */
#include "names/widgets/NamesDialogs.h"

#include "common/Settings.h"
#include "names/widgets/PhoneBookRows.h"
#include "store/Sqlite.h"
#include "ui/DialogParts.h"
#include "ui/Icons.h"
#include "ui/Prompter.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

namespace orvan::names {

namespace {

const QString kError = QStringLiteral("Fehler");

// Proposed for both import and export, so that a book exported under the default name is the one
// offered on the next import.
const QString kPhoneBookFile = QStringLiteral("Telefonbuch.csv");

// True means that the command has to stop: the user has then already been told, and the caller
// returns without a message of its own. On false, db is not null and may be dereferenced.
bool noDatabase(QWidget* parent, const store::Database* db, ui::Prompter& prompter)
{
    if (db)
        return false;
    ui::sayNoDatabase(prompter, parent);
    return true;
}

} // namespace

// The settings are only copied into the input fields here; from then on the fields hold the
// current state. The prompter is kept by reference and therefore has to outlive the dialog.
Nebenstellen::Nebenstellen(const ExtensionSettings& settings, ui::Prompter& prompter,
                           Save<ExtensionSettings> save, QWidget* parent)
    : QDialog(parent), m_prompter(prompter), m_save(std::move(save))
{
    setObjectName(QStringLiteral("Nebenstellen"));
    setWindowTitle(QStringLiteral("Namen der Nebenstellen"));
    setWindowIcon(ui::dialogIcon());
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Geben Sie jeder Nebenstelle einen Namen. Nennt die "
                                            "Anlage sie anders als mit ihrer Ziffer, tragen Sie "
                                            "rechts ein, wie."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Name"), this), 0, 1);
    auto* idHead = new QLabel(QStringLiteral("Kennung in der Anlage"), this);
    idHead->setToolTip(QStringLiteral("Wie die Anlage die Nebenstelle nennt, etwa „Büro“, „201“ "
                                      "oder „SIP/201“; leer: ihre Ziffer 1 bis 8."));
    grid->addWidget(idHead, 0, 2);
    // Extensions count from 1 and the arrays from 0, while grid row 0 holds the headings.
    // Extension 3 thus sits in grid row 3 and in m_names[2] and m_ids[2]; the accessors in the
    // header subtract the same 1.
    for (int n = 1; n <= store::kExtensionCount; ++n) {
        auto* edit = new QLineEdit(settings.names.name(n), this);
        edit->setObjectName(QStringLiteral("txt_Name(%1)").arg(n));
        edit->setMaxLength(store::kMaxNameLength);
        edit->setMinimumWidth(ui::toPixels(3000));
        auto* id = new QLineEdit(settings.ids.id(n), this);
        id->setObjectName(QStringLiteral("txt_Kennung(%1)").arg(n));
        id->setMaxLength(store::kMaxNameLength);
        id->setMinimumWidth(ui::toPixels(2000));
        id->setAccessibleName(QStringLiteral("Kennung der Nebenstelle %1 in der Anlage").arg(n));
        auto* label = new QLabel(QStringLiteral("Nebenstelle &%1:").arg(n), this);
        // The ampersand in the caption makes the extension's digit a shortcut, and the buddy tells
        // Qt which field it goes to: Alt+3 moves to the name of extension 3, not to its
        // identifier.
        label->setBuddy(edit);
        grid->addWidget(label, n, 0);
        grid->addWidget(edit, n, 1);
        grid->addWidget(id, n, 2);
        m_names[size_t(n - 1)] = edit;
        m_ids[size_t(n - 1)] = id;
    }
    layout->addLayout(grid);
    QDialogButtonBox* buttons = ui::okCancel(this, [this] { cmd_OK_Click(); });
    // The buttons are created by okCancel and found again by object name; findChild gives nullptr
    // when no button has that name, so these strings have to match the ones set there.
    m_ok = buttons->findChild<QPushButton*>(QStringLiteral("cmd_OK"));
    m_abbruch = buttons->findChild<QPushButton*>(QStringLiteral("cmd_Abbruch"));
    layout->addWidget(buttons);
}

store::ExtensionNames Nebenstellen::names() const
{
    store::ExtensionNames names;
    for (int n = 1; n <= store::kExtensionCount; ++n)
        names.setName(n, txt_Name(n)->text());
    return names;
}

// Reads both columns as they are now, without checking them; the checks are left to cmd_OK_Click.
ExtensionSettings Nebenstellen::settings() const
{
    ExtensionSettings settings{names(), {}};
    for (int n = 1; n <= store::kExtensionCount; ++n)
        settings.ids.setId(n, txt_Kennung(n)->text());
    return settings;
}

// Checks the extensions in ascending order, the name before the identifier, and stops at the first
// problem with the focus on the field concerned. Nothing is saved until all fields have passed.
void Nebenstellen::cmd_OK_Click()
{
    // One snapshot serves both the checks and the save, so exactly the values that were checked
    // are stored.
    const ExtensionSettings typed = settings();
    const auto refuse = [&](QLineEdit* field, const QString& text) {
        m_prompter.message(this, text, kError, ui::Icon::Critical);
        field->setFocus();
    };
    for (int n = 1; n <= store::kExtensionCount; ++n) {
        if (!typed.names.name(n).isEmpty())
            if (Status s = store::PhoneBook::checkName(typed.names.name(n)); !s)
                return refuse(txt_Name(n),
                              QStringLiteral("Nebenstelle %1: %2").arg(n).arg(s.error()));
        // An empty identifier is allowed and skips the remaining checks, so several extensions may
        // leave theirs empty without counting as duplicates.
        const QString id = typed.ids.id(n);
        if (id.isEmpty())
            continue;
        if (Status s = store::ExtensionIds::checkId(id); !s)
            return refuse(txt_Kennung(n),
                          QStringLiteral("Nebenstelle %1: %2").arg(n).arg(s.error()));
        // Comparing with the lower extensions alone covers each pair once. With "Büro" at 2 and
        // "büro" at 5, the clash is found at n = 5, m = 2: the message names 2 and 5, and the
        // focus goes to the identifier of 5.
        for (int m = 1; m < n; ++m)
            if (typed.ids.id(m).compare(id, Qt::CaseInsensitive) == 0)
                return refuse(txt_Kennung(n),
                              QStringLiteral("Die Kennung „%1“ steht bei den Nebenstellen %2 und "
                                             "%3; jede Kennung gehört zu einer Nebenstelle.")
                                  .arg(id)
                                  .arg(m)
                                  .arg(n));
    }
    // If saving fails the dialog stays open with the input intact, so the user can correct it or
    // try again.
    if (Status s = m_save(typed); !s) {
        m_prompter.message(this, s.error(), kError, ui::Icon::Critical);
        return;
    }
    accept();
}

// The book is copied into the table model, and edits stay there until OK. The database path plays
// no part in editing; it is kept only to be passed on to the export.
Telefonbuch::Telefonbuch(const store::PhoneBook& book, ui::Prompter& prompter,
                         Save<store::PhoneBook> save, QString databasePath, QWidget* parent)
    : QDialog(parent), m_prompter(prompter), m_save(std::move(save)),
      m_databasePath(std::move(databasePath))
{
    setObjectName(QStringLiteral("Telefonbuch"));
    setWindowTitle(QStringLiteral("Telefonbuch"));
    setWindowIcon(ui::dialogIcon());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Eine Rufnummer oder eine Vorwahl und ihr Name; "
                                                "es gilt der längste passende Eintrag. "
                                                "Verbindungen zu einem Eintrag mit „Privat“ sind "
                                                "Privatgespräche."),
                                 this));
    auto* row = new QHBoxLayout;
    m_rows = new PhoneBookRows(this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("lst_Telefonbuch"));
    m_table->setModel(m_rows);
    m_table->horizontalHeader()->resizeSection(0, ui::toPixels(1800));
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->horizontalHeader()->resizeSection(PhoneBookRows::kPrivateColumn, ui::toPixels(700));
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setMinimumSize(ui::twipsSize(5400, 4000));
    row->addWidget(m_table);

    auto* side = new QVBoxLayout;
    const auto button = [&](const QString& name, const QString& caption,
                            void (Telefonbuch::*click)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Push buttons in a QDialog are auto-default unless told otherwise; without this, Enter
        // could trigger one of these side buttons instead of OK.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, click] { (this->*click)(); });
        side->addWidget(b);
    };
    button(QStringLiteral("cmd_Neu"), QStringLiteral("&Neu"), &Telefonbuch::cmd_Neu_Click);
    button(QStringLiteral("cmd_Löschen"), QStringLiteral("&Löschen"),
           &Telefonbuch::cmd_Löschen_Click);
    side->addSpacing(ui::toPixels(240));
    button(QStringLiteral("cmd_Importieren"), QStringLiteral("&Importieren..."),
           &Telefonbuch::cmd_Importieren_Click);
    button(QStringLiteral("cmd_Exportieren"), QStringLiteral("&Exportieren..."),
           &Telefonbuch::cmd_Exportieren_Click);
    side->addStretch();
    row->addLayout(side);
    layout->addLayout(row);
    layout->addWidget(ui::okCancel(this, [this] { cmd_OK_Click(); }));
    // Has to come after m_rows has been created, because fill writes straight into the model.
    fill(book);
}

void Telefonbuch::fill(const store::PhoneBook& book)
{
    m_rows->setBook(book);
}

void Telefonbuch::error(const QString& text)
{
    m_prompter.message(this, text, kError, ui::Icon::Critical);
}

// Turns the table into a phone book, and is the common gate for import, export and OK: none of
// them goes on with rows that were refused. The loop ends at the first refusal, and take() then
// hands over either the book or that error.
Result<store::PhoneBook> Telefonbuch::entries() const
{
    const std::vector<store::PhoneBookEntry>& rows = m_rows->rows();
    store::PhoneBookLines lines(QStringLiteral("Die Rufnummer \"%1\" steht schon weiter oben."),
                                rows.size());
    for (size_t r = 0; r < rows.size() && !lines.refused(); ++r) {
        const QString number = rows[r].number.trimmed();
        const QString name = rows[r].name.trimmed();
        // A row counts as empty when number and name are blank after trimming, even if its private
        // mark is set. A row with just one of the two is passed on to be judged by add.
        if (number.isEmpty() && name.isEmpty())
            continue; // a row added and left empty
        (void)lines.add(int(r + 1), number, name, rows[r].privat);
    }
    return lines.take();
}

void Telefonbuch::cmd_Neu_Click()
{
    ui::addRowAndEdit(m_table);
}

void Telefonbuch::cmd_Löschen_Click()
{
    ui::removeSelectedRows(m_table);
}

// Merges a CSV file into what is currently typed, including changes not yet saved. The table is
// checked before the file is asked for, since a refused table gives no book to merge into.
void Telefonbuch::cmd_Importieren_Click()
{
    auto current = entries();
    if (!current) {
        error(current.error());
        return;
    }
    QString path;
    const auto bytes = ui::readAskedCsv(m_prompter, this, QStringLiteral("Telefonbuch importieren"),
                                        kPhoneBookFile, path);
    if (!bytes)
        return;
    auto read = store::parsePhoneBookCsv(*bytes);
    if (!read) {
        // Both values go into one arg call, which replaces the markers in a single pass; with
        // chained calls, a "%2" inside the path would itself be replaced.
        error(QStringLiteral("Die Datei \"%1\" wurde nicht übernommen.\r\r%2")
                  .arg(path, read.error()));
        return;
    }
    // Entries of the file are added; a number that is there already takes the file's name.
    current->merge(*read);
    // Only the table changes here. The database gets the merged entries when OK is pressed, and
    // cancelling drops them.
    fill(*current);
}

// Exports the table as it stands, saved or not, provided that entries() accepts it.
void Telefonbuch::cmd_Exportieren_Click()
{
    auto book = entries();
    if (!book) {
        error(book.error());
        return;
    }
    ui::writeAskedCsv(m_prompter, this, QStringLiteral("Telefonbuch exportieren"), kPhoneBookFile,
                      store::phoneBookCsv(*book), m_databasePath);
}

void Telefonbuch::cmd_OK_Click()
{
    auto book = entries();
    if (!book) {
        error(book.error());
        return;
    }
    if (Status s = m_save(*book); !s) {
        error(s.error());
        return;
    }
    accept();
}

Kuerzen::Kuerzen(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Kuerzen"));
    setWindowTitle(QStringLiteral("Zielnummern kürzen"));
    setWindowIcon(ui::dialogIcon());
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Zielnummern &kürzen um"), this);
    m_digits = new QSpinBox(this);
    m_digits->setObjectName(QStringLiteral("txt_Stellen"));
    // A spin box clamps its value to its range, so a stored number above kMaxShortenDigits appears
    // as that limit.
    m_digits->setRange(0, store::kMaxShortenDigits);
    const common::ShortenSetting setting = common::readShortenSetting();
    m_digits->setValue(setting.digits);
    label->setBuddy(m_digits);
    row->addWidget(label);
    row->addWidget(m_digits);
    row->addWidget(new QLabel(QStringLiteral("Stellen"), this));
    row->addStretch();
    layout->addLayout(row);
    auto* note = new QLabel(QStringLiteral("Die letzten Ziffern der gewählten Nummern werden in "
                                           "Berichten, im Ausdruck und in jedem Export durch "
                                           "\"x\" ersetzt (0 = nicht kürzen)."),
                            this);
    note->setWordWrap(true);
    note->setMinimumWidth(ui::toPixels(4500));
    layout->addWidget(note);
    m_onScreen =
        new QCheckBox(QStringLiteral("Auch in der &Liste auf dem Bildschirm kürzen"), this);
    m_onScreen->setObjectName(QStringLiteral("chk_Liste"));
    m_onScreen->setChecked(setting.onScreen);
    layout->addWidget(m_onScreen);
    // An unreadable value shows here as the most the dialog allows; the line says why.
    if (const QString problem = setting.problem(); !problem.isEmpty()) {
        auto* warning = new QLabel(problem, this);
        warning->setObjectName(QStringLiteral("lbl_Problem"));
        warning->setWordWrap(true);
        layout->addWidget(warning);
    }
    layout->addWidget(ui::okCancel(this, [this] { cmd_OK_Click(); }));
}

// Writes both settings even if neither was changed. If the stored number could not be shown as it
// was, OK therefore replaces it with the one on display.
void Kuerzen::cmd_OK_Click()
{
    common::Settings::write(common::kShortenDigitsKey, QString::number(m_digits->value()));
    common::Settings::write(common::kShortenOnScreenKey,
                            m_onScreen->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    accept();
}

bool editExtensionNames(QWidget* parent, store::Database* db, ui::Prompter& prompter)
{
    if (noDatabase(parent, db, prompter))
        return false;
    auto names = store::readExtensionNames(*db);
    // A failure to read the names is carried over into ids, and the identifiers are then not read
    // at all; the single check below covers both reads.
    auto ids =
        names ? store::readExtensionIds(*db) : Result<store::ExtensionIds>(Error{names.error()});
    if (!ids) {
        prompter.message(parent, ids.error(), kError, ui::Icon::Critical);
        return false;
    }
    // The callback keeps its own copy of the identifiers as they were read, to tell at saving time
    // whether they were changed. It holds db as a plain pointer, so the database has to stay open
    // while the dialog runs.
    Nebenstellen dialog(
        {*names, *ids}, prompter,
        [db, stored = *ids](const ExtensionSettings& s) {
            // Names go first, and an error there returns before the identifiers are touched.
            // Unchanged identifiers are not written; the default Status then reports success.
            if (Status written = store::writeExtensionNames(*db, s.names); !written)
                return written;
            // The command line's "extensions set --exchange-id" writes through the same code.
            return s.ids == stored ? Status() : store::writeExtensionIds(*db, s.ids);
        },
        parent);
    dialog.adjustSize();
    ui::centreOnScreen(&dialog);
    return dialog.exec() == QDialog::Accepted;
}

// Follows the same course as editExtensionNames, with the whole book written by one call on OK.
bool editPhoneBook(QWidget* parent, store::Database* db, const QString& databasePath,
                   ui::Prompter& prompter)
{
    if (noDatabase(parent, db, prompter))
        return false;
    auto book = store::readPhoneBook(*db);
    if (!book) {
        prompter.message(parent, book.error(), kError, ui::Icon::Critical);
        return false;
    }
    Telefonbuch dialog(
        *book, prompter, [db](const store::PhoneBook& b) { return store::writePhoneBook(*db, b); },
        databasePath, parent);
    dialog.adjustSize();
    ui::centreOnScreen(&dialog);
    return dialog.exec() == QDialog::Accepted;
}

// Works without an open database, as the values live in the program settings; true means that OK
// was pressed.
bool editShortening(QWidget* parent)
{
    Kuerzen dialog(parent);
    dialog.adjustSize();
    ui::centreOnScreen(&dialog);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace orvan::names
