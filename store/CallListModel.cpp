#include "store/CallListModel.h"

#include "store/Maske.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace orvan::store {

namespace {

// Seconds of an "hh:mm" or "hh:mm:ss" text, or -1 when it is none.
int clockSeconds(std::string_view text)
{
    int total = 0;
    int part = 0;
    int parts = 0;
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            part = part * 10 + (c - '0');
            digit = true;
            if (part > 100000)
                return -1;
        } else if (c == ':' && digit) {
            total = total * 60 + part;
            part = 0;
            digit = false;
            ++parts;
        } else {
            return -1;
        }
    }
    if (!digit)
        return -1;
    total = total * 60 + part;
    ++parts;
    if (parts == 2 && text.size() <= 5)
        total *= 60; // hh:mm
    return parts >= 2 && parts <= 3 ? total : -1;
}

} // namespace

CallListModel::CallListModel(QObject* parent) : QAbstractTableModel(parent) {}

int CallListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

int CallListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : CallColumnCount;
}

std::string_view CallListModel::rowUtf8(const Row& row, int part) const
{
    std::uint32_t offset = row.textOffset;
    for (int i = 0; i < part; ++i)
        offset += row.textLength[i];
    return std::string_view(m_text.constData() + offset, row.textLength[part]);
}

QString CallListModel::rowText(const Row& row, int part) const
{
    const std::string_view utf8 = rowUtf8(row, part);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QString CallListModel::text(int row, int column) const
{
    const Row& r = displayed(row);
    switch (column) {
    case Datum:
        return r.nulls & DateNull ? QString()
                                  : convert::formatShortDate(QDate::fromJulianDay(r.julianDay));
    case Uhrzeit:
        return rowText(r, 0).left(5);
    case Dauer:
        return rowText(r, 1);
    case Nst:
        return r.nulls & NstNull ? QString() : QString::number(r.nst);
    case Rufnummer:
        return rowText(r, 2);
    case Einheiten:
        return r.nulls & UnitsNull ? QString() : QString::number(r.units);
    case Betrag:
        return r.nulls & AmountNull ? QString() : convert::formatAmount(r.amount);
    default:
        return {};
    }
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
    if (orientation == Qt::Horizontal && section >= 0 && section < CallColumnCount) {
        if (role == Qt::DisplayRole)
            return QString::fromUtf16(kListColumns[size_t(section)].heading);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

std::optional<QDate> CallListModel::date(int row) const
{
    const Row& r = displayed(row);
    if (r.nulls & DateNull)
        return std::nullopt;
    return QDate::fromJulianDay(r.julianDay);
}

std::optional<std::int16_t> CallListModel::extension(int row) const
{
    const Row& r = displayed(row);
    return r.nulls & NstNull ? std::nullopt : std::optional<std::int16_t>(r.nst);
}

std::optional<std::int16_t> CallListModel::units(int row) const
{
    const Row& r = displayed(row);
    return r.nulls & UnitsNull ? std::nullopt : std::optional<std::int16_t>(r.units);
}

std::optional<convert::Amount> CallListModel::amount(int row) const
{
    const Row& r = displayed(row);
    return r.nulls & AmountNull ? std::nullopt : std::optional<convert::Amount>(r.amount);
}

std::size_t CallListModel::memoryUsage() const
{
    return m_rows.capacity() * sizeof(Row) +
           (m_order.capacity() + m_sorted.capacity()) * sizeof(std::uint32_t) +
           std::size_t(m_text.capacity());
}

void CallListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_sorted.clear();
    m_sorted.shrink_to_fit();
    m_order.clear();
    m_order.shrink_to_fit();
    m_totals = {};
    m_text.clear();
    m_text.squeeze();
    endResetModel();
}

Status CallListModel::load(Maske& buffer)
{
    beginResetModel();
    m_rows.clear();
    m_order.clear();
    m_text.clear();
    Status result;
    auto rs = buffer.Data.recordset();
    if (!rs) {
        result = Error{rs.error()};
    } else {
        Recordset& set = **rs;
        const auto fields = buffer.fields();
        std::array<int, CallColumnCount> column{};
        for (size_t i = 0; i < fields.size(); ++i) {
            column[i] = set.fieldIndex(fields[i]->DataField());
            if (column[i] < 0 && result)
                result = Error{QStringLiteral("Die Tabelle hat keine Spalte \"%1\".")
                                   .arg(fields[i]->DataField())};
        }
        if (result)
            result = set.MoveFirst();
        std::array<FieldValue, CallColumnCount> v;
        while (result && !set.Eof()) {
            for (size_t c = 0; c < v.size() && result; ++c) {
                auto value = set.value(column[c]);
                if (value)
                    v[c] = *value;
                else
                    result = Error{value.error()};
            }
            if (!result)
                break;
            Row row{};
            row.textOffset = std::uint32_t(m_text.size());
            const auto putText = [&](const FieldValue& value, int part, std::uint8_t nullBit) {
                if (value.isNull()) {
                    row.nulls |= nullBit;
                    return;
                }
                const size_t n = std::min<size_t>(value.text.size(), 0xFFFF);
                m_text.append(value.text.data(), qsizetype(n));
                row.textLength[part] = std::uint16_t(n);
            };
            const auto putNumber = [&](const FieldValue& value, auto& target,
                                       std::uint8_t nullBit) {
                if (value.isNull())
                    row.nulls |= nullBit;
                else
                    target = std::remove_reference_t<decltype(target)>(value.number);
            };
            putNumber(v[Datum], row.julianDay, DateNull);
            putText(v[Uhrzeit], 0, UhrzeitNull);
            putText(v[Dauer], 1, DauerNull);
            putNumber(v[Nst], row.nst, NstNull);
            putText(v[Rufnummer], 2, RufnummerNull);
            putNumber(v[Einheiten], row.units, UnitsNull);
            putNumber(v[Betrag], row.amount, AmountNull);
            m_rows.push_back(row);
            result = set.MoveNext();
        }
        set.finish();
    }
    m_rows.shrink_to_fit();
    m_text.squeeze();
    m_sorted.resize(m_rows.size());
    m_sorted.shrink_to_fit();
    std::iota(m_sorted.begin(), m_sorted.end(), 0u);
    applySort();
    applyFilter();
    endResetModel();
    return result;
}

void CallListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= CallColumnCount)
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_sortColumn = column;
    m_sortOrder = order;
    applySort();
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

void CallListModel::applyFilter()
{
    m_order.clear();
    m_totals = {};
    if (m_filter.isEmpty())
        m_order = m_sorted;
    for (std::uint32_t stored : m_sorted) {
        const Row& r = m_rows[stored];
        if (!m_filter.isEmpty() &&
            !m_filter.matches(r.nulls & DateNull ? std::nullopt
                                                 : std::optional<std::int32_t>(r.julianDay),
                              r.nulls & NstNull ? std::nullopt : std::optional<std::int16_t>(r.nst),
                              rowUtf8(r, 2)))
            continue;
        if (!m_filter.isEmpty())
            m_order.push_back(stored);
        const int seconds = r.nulls & DauerNull ? -1 : clockSeconds(rowUtf8(r, 1));
        m_totals.add(seconds >= 0 ? std::optional<std::int32_t>(seconds) : std::nullopt,
                     r.nulls & UnitsNull ? std::nullopt : std::optional<std::int16_t>(r.units),
                     r.nulls & AmountNull ? std::nullopt
                                          : std::optional<convert::Amount>(r.amount));
    }
}

void CallListModel::applySort()
{
    if (m_sortColumn < 0)
        return;
    // Each row gets a 64-bit key; the sort runs over (key, row) pairs held side by side, which
    // is stable by construction. Texts key on their first eight bytes and settle ties by the
    // whole text. Ascending puts empty cells first; descending is the exact reverse.
    const size_t n = m_rows.size();
    std::vector<std::pair<std::int64_t, std::uint32_t>> keys(n);
    const auto keyOf = [this](const Row& r) -> std::int64_t {
        switch (m_sortColumn) {
        case Datum:
            return r.nulls & DateNull ? std::numeric_limits<std::int64_t>::min() : r.julianDay;
        case Uhrzeit:
            return r.nulls & UhrzeitNull ? -2 : clockSeconds(rowUtf8(r, 0).substr(0, 5));
        case Dauer:
            return r.nulls & DauerNull ? -2 : clockSeconds(rowUtf8(r, 1));
        case Nst:
            return r.nulls & NstNull ? std::numeric_limits<std::int64_t>::min() : r.nst;
        case Rufnummer: {
            if (r.nulls & RufnummerNull)
                return std::numeric_limits<std::int64_t>::min();
            const std::string_view text = rowUtf8(r, 2);
            std::uint64_t prefix = 0;
            for (size_t i = 0; i < 8; ++i)
                prefix = (prefix << 8) | (i < text.size() ? std::uint8_t(text[i]) : 0u);
            // Flip the top bit so that signed order is byte order; the minimum stays for empty
            // cells.
            const auto key = std::int64_t(prefix ^ (std::uint64_t(1) << 63));
            return key == std::numeric_limits<std::int64_t>::min() ? key + 1 : key;
        }
        case Einheiten:
            return r.nulls & UnitsNull ? std::numeric_limits<std::int64_t>::min() : r.units;
        case Betrag:
            return r.nulls & AmountNull ? std::numeric_limits<std::int64_t>::min() : r.amount;
        }
        return 0;
    };
    for (size_t i = 0; i < n; ++i)
        keys[i] = {keyOf(m_rows[i]), std::uint32_t(i)};
    std::sort(keys.begin(), keys.end());

    // Rows whose keys are equal but whose texts may differ: order them by the text.
    const int textPart = m_sortColumn == Rufnummer ? 2
                         : m_sortColumn == Uhrzeit ? 0
                         : m_sortColumn == Dauer   ? 1
                                                   : -1;
    if (textPart >= 0) {
        for (size_t begin = 0; begin < n;) {
            size_t end = begin + 1;
            while (end < n && keys[end].first == keys[begin].first)
                ++end;
            const bool needsText = textPart == 2 || keys[begin].first == -1;
            if (end - begin > 1 && needsText)
                std::stable_sort(keys.begin() + std::ptrdiff_t(begin),
                                 keys.begin() + std::ptrdiff_t(end),
                                 [&](const auto& a, const auto& b) {
                                     return rowUtf8(m_rows[a.second], textPart) <
                                            rowUtf8(m_rows[b.second], textPart);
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
