#pragma once

#include "store/CallTable.h"

#include <QAbstractTableModel>

#include <vector>

namespace orvan::download {

// The list of new calls (lst_NeueVerb): the seven texts of each PBX line read, in arrival
// order, never sorted. Headings and widths are those of the call list.
class NewCallsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit NewCallsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Adds one item at the end.
    void append(const store::CallTexts& item);
    void clear();
    // Removes the items whose numbers (0-based, any order) are given.
    void removeItems(std::vector<int> rows);
    const std::vector<store::CallTexts>& items() const { return m_items; }

private:
    std::vector<store::CallTexts> m_items;
};

} // namespace orvan::download
