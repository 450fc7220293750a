/*
 * Backs an editable table with a plain vector of phone-book entries. setBook replaces the vector
 * whole, and edits from the view go straight into it through setData, unchecked. Changes to the
 * number of rows stand between Qt's begin and end calls, so that attached views and selections
 * stay in step. Column 2 is handled apart throughout: it is a check box, while columns 0 and 1 are
 * text.
 */
#include "names/widgets/PhoneBookRows.h"

namespace orvan::names {

void PhoneBookRows::setBook(const store::PhoneBook& book)
{
    beginResetModel();
    m_rows = book.entries();
    endResetModel();
}

int PhoneBookRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PhoneBookRows::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant PhoneBookRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const store::PhoneBookEntry& row = m_rows[size_t(index.row())];
    // Display and edit roles get an empty value here, so the cell shows just the box, while a
    // screen reader still gets a word for its state.
    if (index.column() == kPrivateColumn)
        return role == Qt::CheckStateRole ? QVariant(row.privat ? Qt::Checked : Qt::Unchecked)
               : role == Qt::AccessibleTextRole
                   ? QVariant(row.privat ? QStringLiteral("privat")
                                         : QStringLiteral("geschäftlich"))
                   : QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return index.column() == 0 ? row.number : row.name;
}

bool PhoneBookRows::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return false;
    store::PhoneBookEntry& row = m_rows[size_t(index.row())];
    if (index.column() == kPrivateColumn) {
        if (role != Qt::CheckStateRole)
            return false;
        // Only Qt::Checked (2) stores true; Qt::PartiallyChecked (1) or a value that is no number
        // stores false.
        row.privat = value.toInt() == Qt::Checked;
        Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }
    if (role != Qt::EditRole)
        return false;
    (index.column() == 0 ? row.number : row.name) = value.toString();
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags PhoneBookRows::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() == kPrivateColumn)
        return QAbstractTableModel::flags(index) | Qt::ItemIsUserCheckable;
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

QVariant PhoneBookRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section == 0   ? QStringLiteral("Rufnummer")
           : section == 1 ? QStringLiteral("Name")
                          : QStringLiteral("Privat");
}

bool PhoneBookRows::insertRows(int row, int count, const QModelIndex& parent)
{
    // A row equal to the size is allowed and appends: with 4 rows, row 4 adds after the last.
    if (parent.isValid() || row < 0 || size_t(row) > m_rows.size() || count < 1)
        return false;
    beginInsertRows(parent, row, row + count - 1);
    m_rows.insert(m_rows.begin() + row, size_t(count), store::PhoneBookEntry{});
    endInsertRows();
    return true;
}

bool PhoneBookRows::removeRows(int row, int count, const QModelIndex& parent)
{
    // The sum is taken in size_t, after both are known not to be negative, so that a large row and
    // count cannot overflow int.
    if (parent.isValid() || row < 0 || count < 1 || size_t(row) + size_t(count) > m_rows.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + count);
    endRemoveRows();
    return true;
}

} // namespace orvan::names
