#pragma once

#include "store/CallTable.h"
#include "store/Privacy.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

namespace orvan::download {

// The list of new calls (lst_NeueVerb): the seven texts of each PBX line read, in arrival
// order, never sorted. Headings and widths are those of the call list. A line appended as it
// was read keeps its bytes, so that the download can compare them with its journal.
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

    // Adds one item at the end; privat: its record says it is a private call.
    void append(const store::CallTexts& item, bool privat = false);
    // Adds the item of one PBX line at the end and keeps the line's bytes.
    void appendLine(QByteArrayView line);
    void clear();
    // Removes the items whose numbers (0-based, any order) are given.
    void removeItems(std::vector<int> rows);
    const std::vector<store::CallTexts>& items() const { return m_items; }
    // The bytes item row was read from; empty for an item appended as texts.
    const QByteArray& line(size_t row) const { return m_lines[row]; }
    // Numbers of private calls (by the prefix or the phone book) and protected numbers are
    // shown shortened, as the list will show and the database will hold them; without rules
    // (they could not be read) every number is.
    void setPrivacy(std::optional<store::PrivacyRules> rules, int shortenDigits);

private:
    std::vector<store::CallTexts> m_items;
    std::vector<QByteArray> m_lines; // beside m_items
    std::vector<bool> m_private;     // beside m_items: the record's own private flag
    std::optional<store::PrivacyRules> m_rules = store::PrivacyRules{};
    int m_shortenDigits = 0;
};

} // namespace orvan::download
