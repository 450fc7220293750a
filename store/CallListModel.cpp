#include "store/CallListModel.h"

#include "store/Call.h"
#include "store/Maske.h"

#include <algorithm>
#include <limits>

namespace orvan::store {

namespace {

using Row = CallStore::Row;

constexpr std::int64_t kNullKey = std::numeric_limits<std::int64_t>::min();

} // namespace

CallListModel::CallListModel(QObject* parent) : QAbstractTableModel(parent) {}

int CallListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_filter.isEmpty() ? m_calls.size() : m_order.size());
}

int CallListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ListColumnCount;
}

QString CallListModel::text(int row, int column) const
{
    const Row& r = displayed(row);
    const auto null = [&](CallColumn c) { return CallStore::isNull(r, c); };
    switch (column) {
    case Datum:
        return null(Datum) ? QString()
                           : convert::formatShortDate(QDate::fromJulianDay(r.julianDay));
    case Uhrzeit:
        return m_calls.text(r, CallStore::UhrzeitText).left(5);
    case Dauer:
        return m_calls.text(r, CallStore::DauerText);
    case Nst:
        return null(Nst) ? QString() : QString::number(r.nst);
    case Rufnummer:
        return shortenNumber(m_calls.text(r, CallStore::RufnummerText), m_shortenDigits);
    case ExtensionNameColumn:
        return null(Nst) ? QString() : m_extensionNames.name(r.nst);
    case PhoneBookNameColumn:
        // Matched on the whole number, also when the list shows it shortened.
        return m_phoneBook.empty() ? QString()
                                   : m_phoneBook.nameFor(m_calls.text(r, CallStore::RufnummerText));
    case Einheiten:
        return null(Einheiten) ? QString() : QString::number(r.units);
    case Betrag:
        return null(Betrag) ? QString() : convert::formatAmount(r.amount);
    default:
        return {};
    }
}

QString CallListModel::number(int row) const
{
    return m_calls.text(displayed(row), CallStore::RufnummerText);
}

QVariant CallListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

QVariant CallListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < ListColumnCount) {
        if (role == Qt::DisplayRole)
            return section == ExtensionNameColumn ? QStringLiteral("Nebenstelle")
                   : section == PhoneBookNameColumn
                       ? QStringLiteral("Name")
                       : QString::fromUtf16(kListColumns[size_t(section)].heading);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

std::optional<QDate> CallListModel::date(int row) const
{
    const Row& r = displayed(row);
    if (CallStore::isNull(r, Datum))
        return std::nullopt;
    return QDate::fromJulianDay(r.julianDay);
}

std::optional<std::int16_t> CallListModel::extension(int row) const
{
    const Row& r = displayed(row);
    return CallStore::isNull(r, Nst) ? std::nullopt : std::optional<std::int16_t>(r.nst);
}

std::optional<std::int16_t> CallListModel::units(int row) const
{
    const Row& r = displayed(row);
    return CallStore::isNull(r, Einheiten) ? std::nullopt : std::optional<std::int16_t>(r.units);
}

std::optional<convert::Amount> CallListModel::amount(int row) const
{
    const Row& r = displayed(row);
    return CallStore::isNull(r, Betrag) ? std::nullopt : std::optional<convert::Amount>(r.amount);
}

std::size_t CallListModel::memoryUsage() const
{
    return m_calls.memoryUsage() +
           (m_order.capacity() + m_sorted.capacity()) * sizeof(std::uint32_t);
}

void CallListModel::setNaming(ExtensionNames extensions, PhoneBook phoneBook, int shortenDigits)
{
    beginResetModel();
    m_extensionNames = std::move(extensions);
    m_phoneBook = std::move(phoneBook);
    m_shortenDigits = std::max(0, shortenDigits);
    applySort();
    applyFilter();
    endResetModel();
}

void CallListModel::clear()
{
    beginResetModel();
    m_calls.clear();
    m_calls.squeeze();
    m_order.clear();
    m_order.shrink_to_fit();
    m_sorted.clear();
    m_sorted.shrink_to_fit();
    m_totals = {};
    m_skipped = {};
    endResetModel();
}

Status CallListModel::load(Maske& buffer)
{
    beginResetModel();
    m_calls.clear();
    m_order.clear();
    m_skipped = {};
    Status result;
    auto rs = buffer.Data.recordset();
    if (!rs) {
        result = Error{rs.error()};
    } else if (auto read = readCalls(buffer.Data, m_calls); !read) {
        result = Error{read.error()};
    } else if (!read->empty()) {
        m_skipped = *read;
        result = Error{read->message()};
    }
    m_calls.squeeze();
    m_sorted.clear();
    m_sorted.shrink_to_fit();
    applySort();
    applyFilter();
    endResetModel();
    return result;
}

void CallListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ListColumnCount)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_sortColumn = column;
    m_sortOrder = order;
    applySort();
    // Sorting changes neither which rows pass nor their totals; without a filter the list
    // shows the sorted order itself.
    if (!m_filter.isEmpty())
        applyFilter();
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CallListModel::setFilter(const CallFilter& filter)
{
    if (filter == m_filter)
        return;
    beginResetModel();
    m_filter = filter;
    applyFilter();
    endResetModel();
}

bool CallListModel::nameMatches(const Row& r) const
{
    const QString& wanted = m_filter.name;
    if (!CallStore::isNull(r, Nst) &&
        m_extensionNames.name(r.nst).contains(wanted, Qt::CaseInsensitive))
        return true;
    return !m_phoneBook.empty() && m_phoneBook.nameFor(m_calls.text(r, CallStore::RufnummerText))
                                       .contains(wanted, Qt::CaseInsensitive);
}

void CallListModel::applyFilter()
{
    // Matching and summing run over the calls as stored, one after the other; only the pass
    // marks are then read in the order shown.
    const bool all = m_filter.isEmpty();
    const std::vector<Row>& rows = m_calls.rows();
    std::vector<std::uint8_t> passes(all ? 0 : rows.size());
    m_totals = {};
    // Digits are searched in the number as shown: a shortened number does not give away its
    // hidden digits to a search.
    const bool searchShown = m_shortenDigits > 0 && !m_filter.digits.empty();
    QByteArray shown;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (!all) {
            std::string_view number = CallStore::isNull(r, Rufnummer)
                                          ? std::string_view()
                                          : m_calls.utf8(r, CallStore::RufnummerText);
            if (searchShown) {
                shown = shortenNumber(m_calls.text(r, CallStore::RufnummerText), m_shortenDigits)
                            .toUtf8();
                number = std::string_view(shown.constData(), size_t(shown.size()));
            }
            if (!m_filter.matches(
                    CallStore::isNull(r, Datum) ? std::nullopt
                                                : std::optional<std::int32_t>(r.julianDay),
                    CallStore::isNull(r, Nst) ? std::nullopt : std::optional<std::int16_t>(r.nst),
                    number))
                continue;
            if (!m_filter.name.isEmpty() && !nameMatches(r))
                continue;
            passes[i] = 1;
        }
        // Empty values count as nothing; a duration that is no h:mm:ss adds no time.
        m_totals.addCall(r.seconds >= 0 && !CallStore::isNull(r, Dauer) ? r.seconds : 0,
                         CallStore::isNull(r, Einheiten) ? 0 : r.units,
                         CallStore::isNull(r, Betrag) ? 0 : r.amount);
    }
    m_order.clear();
    if (all) {
        m_order.shrink_to_fit();
        return;
    }
    m_order.reserve(std::size_t(std::max<std::int64_t>(m_totals.count, 0)));
    if (m_sorted.empty()) {
        for (std::uint32_t stored = 0; stored < std::uint32_t(rows.size()); ++stored)
            if (passes[stored])
                m_order.push_back(stored);
    } else {
        for (std::uint32_t stored : m_sorted)
            if (passes[stored])
                m_order.push_back(stored);
    }
    m_order.shrink_to_fit();
}

void CallListModel::applySort()
{
    if (m_sortColumn < 0)
        return;
    // Each row gets a 64-bit key; the sort runs over (key, row) pairs held side by side, which
    // is stable by construction. Texts key on their first eight bytes and settle ties by the
    // whole text. Ascending puts empty cells first; descending is the exact reverse.
    const size_t n = m_calls.size();
    std::vector<std::pair<std::int64_t, std::uint32_t>> keys(n);
    // Names sort by their rank among the names; a call without one comes first.
    std::vector<std::int64_t> extensionRank(kExtensionCount + 1, kNullKey);
    std::vector<std::int64_t> entryRank(size_t(m_phoneBook.size()), kNullKey);
    const auto rank = [](std::vector<std::pair<QString, int>> named,
                         std::vector<std::int64_t>& to) {
        std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
            return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
        });
        for (size_t i = 0; i < named.size(); ++i)
            to[size_t(named[i].second)] = std::int64_t(i);
    };
    if (m_sortColumn == ExtensionNameColumn) {
        std::vector<std::pair<QString, int>> named;
        for (int x = 1; x <= kExtensionCount; ++x)
            if (!m_extensionNames.name(x).isEmpty())
                named.emplace_back(m_extensionNames.name(x), x);
        rank(std::move(named), extensionRank);
    } else if (m_sortColumn == PhoneBookNameColumn) {
        std::vector<std::pair<QString, int>> named;
        for (int i = 0; i < m_phoneBook.size(); ++i)
            named.emplace_back(m_phoneBook.entries()[size_t(i)].name, i);
        rank(std::move(named), entryRank);
    }
    const auto keyOf = [&, this](const Row& r) -> std::int64_t {
        const auto null = [&](CallColumn c) { return CallStore::isNull(r, c); };
        switch (m_sortColumn) {
        case Datum:
            return null(Datum) ? kNullKey : r.julianDay;
        case Uhrzeit:
            return null(Uhrzeit) ? -2
                                 : parseClock(m_calls.utf8(r, CallStore::UhrzeitText).substr(0, 5))
                                       .value_or(-1);
        case Dauer:
            return null(Dauer) ? -2 : r.seconds;
        case Nst:
            return null(Nst) ? kNullKey : r.nst;
        case Rufnummer: {
            if (null(Rufnummer))
                return kNullKey;
            const std::string_view text = m_calls.utf8(r, CallStore::RufnummerText);
            std::uint64_t prefix = 0;
            for (size_t i = 0; i < 8; ++i)
                prefix = (prefix << 8) | (i < text.size() ? std::uint8_t(text[i]) : 0u);
            // Flip the top bit so that signed order is byte order; the minimum stays for empty
            // cells.
            const auto key = std::int64_t(prefix ^ (std::uint64_t(1) << 63));
            return key == kNullKey ? key + 1 : key;
        }
        case Einheiten:
            return null(Einheiten) ? kNullKey : r.units;
        case Betrag:
            return null(Betrag) ? kNullKey : r.amount;
        case ExtensionNameColumn:
            return null(Nst) || r.nst < 1 || r.nst > kExtensionCount ? kNullKey
                                                                     : extensionRank[size_t(r.nst)];
        case PhoneBookNameColumn: {
            const int entry = m_phoneBook.indexFor(m_calls.text(r, CallStore::RufnummerText));
            return entry < 0 ? kNullKey : entryRank[size_t(entry)];
        }
        }
        return 0;
    };
    for (size_t i = 0; i < n; ++i)
        keys[i] = {keyOf(m_calls.row(i)), std::uint32_t(i)};
    std::sort(keys.begin(), keys.end());

    // Rows whose keys are equal but whose texts may differ: order them by the text.
    const int textPart = m_sortColumn == Rufnummer ? CallStore::RufnummerText
                         : m_sortColumn == Uhrzeit ? CallStore::UhrzeitText
                         : m_sortColumn == Dauer   ? CallStore::DauerText
                                                   : -1;
    if (textPart >= 0) {
        for (size_t begin = 0; begin < n;) {
            size_t end = begin + 1;
            while (end < n && keys[end].first == keys[begin].first)
                ++end;
            const bool needsText = textPart == CallStore::RufnummerText || keys[begin].first == -1;
            if (end - begin > 1 && needsText)
                std::stable_sort(keys.begin() + std::ptrdiff_t(begin),
                                 keys.begin() + std::ptrdiff_t(end),
                                 [&](const auto& a, const auto& b) {
                                     const auto part = CallStore::TextPart(textPart);
                                     return m_calls.utf8(m_calls.row(a.second), part) <
                                            m_calls.utf8(m_calls.row(b.second), part);
                                 });
            begin = end;
        }
    }
    m_sorted.resize(n);
    for (size_t i = 0; i < n; ++i)
        m_sorted[i] = keys[i].second;
    if (m_sortOrder == Qt::DescendingOrder)
        std::reverse(m_sorted.begin(), m_sorted.end());
}

} // namespace orvan::store
