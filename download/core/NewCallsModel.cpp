/*
 * Holds the new calls for a view as three parallel vectors: texts, source bytes and private flag,
 * where one index means the same call in each. Calls enter at the end and leave by row or all at
 * once, and each such change is wrapped in the matching begin/end pair so that attached views stay
 * in step. Privacy acts only when a number is displayed, so items() still returns the texts as
 * they were appended.
 */
#include "download/core/NewCallsModel.h"

#include "download/core/PbxLine.h"

#include <algorithm>

namespace orvan::download {

NewCallsModel::NewCallsModel(QObject* parent) : QAbstractTableModel(parent) {}

int NewCallsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int NewCallsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : store::CallColumnCount;
}

QVariant NewCallsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_items.size())
        return {};
    if (role == Qt::DisplayRole) {
        const QString& text = m_items[size_t(index.row())][size_t(index.column())];
        if (index.column() != store::Rufnummer)
            return text;
        // Without rules the first test hides the number and, by short-circuiting, keeps m_rules
        // from being dereferenced while empty.
        const bool hidden = !m_rules || m_private[size_t(index.row())] ||
                            m_rules->privateNumber(text) || m_rules->protectedNumbers.matches(text);
        return store::shownNumber(text, m_shortenDigits, hidden);
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void NewCallsModel::setPrivacy(std::optional<store::PrivacyRules> rules, int shortenDigits)
{
    // The rules affect rows already present, so a reset makes views fetch all numbers again.
    beginResetModel();
    m_rules = std::move(rules);
    m_shortenDigits = shortenDigits;
    endResetModel();
}

QVariant NewCallsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < store::CallColumnCount) {
        if (role == Qt::DisplayRole)
            return QString::fromUtf16(store::kListColumns[size_t(section)].heading);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void NewCallsModel::append(const store::CallTexts& item, bool privat)
{
    const int row = int(m_items.size());
    beginInsertRows({}, row, row);
    m_items.push_back(item);
    // An empty entry keeps m_lines aligned with m_items.
    m_lines.emplace_back();
    m_private.push_back(privat);
    endInsertRows();
}

void NewCallsModel::appendLine(QByteArrayView line)
{
    const int row = int(m_items.size());
    beginInsertRows({}, row, row);
    m_items.push_back(parsePbxLine(line));
    m_lines.push_back(line.toByteArray());
    // No flag comes with a bare line, so only the rules can hide its number.
    m_private.push_back(false);
    endInsertRows();
}

void NewCallsModel::clear()
{
    beginResetModel();
    m_items.clear();
    m_lines.clear();
    m_private.clear();
    endResetModel();
}

void NewCallsModel::removeItems(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    // A repeated row would otherwise remove the call that moved into its place.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Going from the highest row down keeps the remaining numbers valid: {4, 1, 4} becomes {1, 4},
    // and removing 4 first leaves row 1 where it was.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it < 0 || size_t(*it) >= m_items.size())
            continue;
        beginRemoveRows({}, *it, *it);
        m_items.erase(m_items.begin() + *it);
        m_lines.erase(m_lines.begin() + *it);
        m_private.erase(m_private.begin() + *it);
        endRemoveRows();
    }
}

} // namespace orvan::download
