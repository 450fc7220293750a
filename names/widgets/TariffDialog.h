#pragma once

#include "common/Result.h"
#include "store/Tariffs.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class QTableView;

namespace orvan::store {
class DataControl;
}
namespace orvan::ui {
class Prompter;
}

namespace orvan::names {

// The rows of the tariff dialog as typed, five texts each (Vorwahl, Preis, Takt, Erster Takt,
// Grundpreis): edited in place, checked when the dialog takes them.
class TariffRows : public QAbstractTableModel
{
    Q_OBJECT
public:
    using Row = std::array<QString, 5>;
    using QAbstractTableModel::QAbstractTableModel;

    void setTable(const store::TariffTable& table);
    const std::vector<Row>& rows() const { return m_rows; }
    // The rows as a table; the error names the first row that is not right ("Zeile 3: …").
    Result<store::TariffTable> table() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

private:
    std::vector<Row> m_rows;
};

// "Tarife": the prices by number prefix for calls the exchange sends without an amount, with
// CSV import (replacing the rows) and export.
class Tarife : public QDialog
{
    Q_OBJECT
public:
    // databasePath: the open database, which an export never overwrites.
    Tarife(const store::TariffTable& table, ui::Prompter& prompter,
           std::function<Status(const store::TariffTable&)> save, QString databasePath,
           QWidget* parent = nullptr);

    QTableView* lst_Tarife() const { return m_table; }
    TariffRows* rows() const { return m_rows; }

    void cmd_Neu_Click();
    void cmd_Löschen_Click();
    void cmd_Importieren_Click();
    void cmd_Exportieren_Click();
    void cmd_OK_Click();

private:
    void error(const QString& text);

    ui::Prompter& m_prompter;
    std::function<Status(const store::TariffTable&)> m_save;
    QString m_databasePath;
    TariffRows* m_rows = nullptr;
    QTableView* m_table = nullptr;
};

// "Extras" > "Tarife…" over the database the data control has open, a file or a server
// database; true when the tariffs were stored.
bool editTariffs(QWidget* parent, store::DataControl& data, const QString& databasePath,
                 ui::Prompter& prompter);

} // namespace orvan::names
