#pragma once

#include "store/Names.h"

#include <QAbstractTableModel>

#include <vector>

namespace orvan::names {

// The rows of the phone-book dialog as typed, a number, a name and whether calls to it are
// private: edited in place, checked
// only when the dialog takes them. A plain vector, so that a book of a million entries shows at
// once.
class PhoneBookRows : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The third column: calls to the entry's numbers are private (a check box).
    static constexpr int kPrivateColumn = 2;

    void setBook(const store::PhoneBook& book);
    const std::vector<store::PhoneBookEntry>& rows() const { return m_rows; }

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
    std::vector<store::PhoneBookEntry> m_rows;
};

} // namespace orvan::names
