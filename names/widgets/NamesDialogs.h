#pragma once

#include "common/Result.h"
#include "store/ExtensionIds.h"
#include "store/Names.h"

#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

namespace orvan::store {
class Database;
}
namespace orvan::ui {
class Prompter;
}

namespace orvan::names {

class PhoneBookRows;

// Stores what a dialog confirmed; a failure keeps the dialog open with the user's input.
template <typename T> using Save = std::function<Status(const T&)>;

// What the extensions dialog edits: a name for each of the eight extensions, and the name or
// number the exchange gives it ("Büro", "201", "SIP/201"), which the take-over maps through.
struct ExtensionSettings
{
    store::ExtensionNames names;
    store::ExtensionIds ids;
};

// "Nebenstellen": a name and the exchange's name for each of the eight extensions.
class Nebenstellen : public QDialog
{
    Q_OBJECT
public:
    Nebenstellen(const ExtensionSettings& settings, ui::Prompter& prompter,
                 Save<ExtensionSettings> save, QWidget* parent = nullptr);

    QLineEdit* txt_Name(int extension) const { return m_names[size_t(extension - 1)]; }
    QLineEdit* txt_Kennung(int extension) const { return m_ids[size_t(extension - 1)]; }
    QPushButton* cmd_OK() const { return m_ok; }
    QPushButton* cmd_Abbruch() const { return m_abbruch; }
    store::ExtensionNames names() const;
    ExtensionSettings settings() const;

    void cmd_OK_Click();

private:
    ui::Prompter& m_prompter;
    Save<ExtensionSettings> m_save;
    std::array<QLineEdit*, store::kExtensionCount> m_names{};
    std::array<QLineEdit*, store::kExtensionCount> m_ids{};
    QPushButton* m_ok = nullptr;
    QPushButton* m_abbruch = nullptr;
};

// "Telefonbuch": numbers and prefixes with their names, with CSV import and export.
class Telefonbuch : public QDialog
{
    Q_OBJECT
public:
    // databasePath: the open database, which an export never overwrites.
    Telefonbuch(const store::PhoneBook& book, ui::Prompter& prompter, Save<store::PhoneBook> save,
                QString databasePath, QWidget* parent = nullptr);

    QTableView* lst_Telefonbuch() const { return m_table; }
    // The entries as typed; the error names the first row that is not right.
    Result<store::PhoneBook> entries() const;

    void cmd_Neu_Click();
    void cmd_Löschen_Click();
    void cmd_Importieren_Click();
    void cmd_Exportieren_Click();
    void cmd_OK_Click();

private:
    void fill(const store::PhoneBook& book);
    void error(const QString& text);

    ui::Prompter& m_prompter;
    Save<store::PhoneBook> m_save;
    QString m_databasePath;
    PhoneBookRows* m_rows = nullptr;
    QTableView* m_table = nullptr;
};

// "Zielnummern kürzen": how many last digits of dialled numbers reports, prints and exports
// replace by "x", and whether the list on screen does too. Kept in the settings.
class Kuerzen : public QDialog
{
    Q_OBJECT
public:
    explicit Kuerzen(QWidget* parent = nullptr);

    QSpinBox* txt_Stellen() const { return m_digits; }
    QCheckBox* chk_Liste() const { return m_onScreen; }
    void cmd_OK_Click();

private:
    QSpinBox* m_digits = nullptr;
    QCheckBox* m_onScreen = nullptr;
};

// The commands of the menu "Extras" over the open database db (a file or a server database;
// nullptr: none is open, which they say). Each reads what the database holds, shows its dialog
// and stores what was confirmed; true when something was stored (the caller then shows the
// names again).
bool editExtensionNames(QWidget* parent, store::Database* db, ui::Prompter& prompter);
bool editPhoneBook(QWidget* parent, store::Database* db, const QString& databasePath,
                   ui::Prompter& prompter);
bool editShortening(QWidget* parent);

} // namespace orvan::names
