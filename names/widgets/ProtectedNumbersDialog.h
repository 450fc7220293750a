#pragma once

#include "store/Privacy.h"

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QListWidget;

namespace orvan::ui {
class Prompter;
}
namespace orvan::store {
class DataControl;
}

namespace orvan::names {

// "Geschützte Rufnummern": the numbers and prefixes whose calls are stored shortened, and the
// prefix with which the exchange passes a private call through. Both are kept in the database;
// OK writes what changed, each change recorded in the change log.
class GeschuetzteRufnummern : public QDialog
{
    Q_OBJECT
public:
    GeschuetzteRufnummern(store::DataControl& data, const store::ProtectedNumbers& numbers,
                          const QString& privatePrefix, ui::Prompter& prompter,
                          QWidget* parent = nullptr);

    QListWidget* lst_Geschuetzt() const { return m_list; }
    QLineEdit* txt_Rufnummer() const { return m_number; }
    QLineEdit* txt_Privatvorwahl() const { return m_prefix; }
    QStringList numbers() const;

    void cmd_Hinzufuegen_Click();
    void cmd_Entfernen_Click();
    void cmd_OK_Click();

private:
    store::DataControl& m_data;
    ui::Prompter& m_prompter;
    QStringList m_before;
    QString m_prefixBefore;
    QListWidget* m_list = nullptr;
    QLineEdit* m_number = nullptr;
    QLineEdit* m_prefix = nullptr;
};

// Shows the dialog for the open database; true when something was changed.
bool editProtectedNumbers(QWidget* parent, store::DataControl& data, ui::Prompter& prompter);

} // namespace orvan::names
