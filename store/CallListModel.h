#pragma once

#include "store/CallFilter.h"
#include "store/CallTable.h"
#include "store/Convert.h"
#include "store/Result.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDate>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvan::store {

class Maske;

// The call list: every stored call as typed values, formatted to text only when shown.
// Rows are packed (a few dozen bytes a call) so that a million calls load and sort quickly.
class CallListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit CallListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Orders by the column's values (dates by date, times by time, numbers by value, the
    // dialled number as text); equal values keep their order. Remembered for reloads.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // Shows only the calls that pass the filter, in the current order; kept over reloads and
    // sorts. An empty filter shows every call.
    void setFilter(const CallFilter& filter);
    const CallFilter& filter() const { return m_filter; }
    // The number and exact sums of the calls shown.
    const CallTotals& totals() const { return m_totals; }
    // Every call loaded, shown or not.
    int loadedCount() const { return int(m_rows.size()); }

    void clear();
    // Reads every row of the record buffer's table into the list, in the order the table
    // gives them, then applies the last sort. On a read failure the rows read so far stay
    // and the error says why.
    Status load(Maske& buffer);

    // Typed access by displayed row.
    std::optional<QDate> date(int row) const;
    std::optional<std::int16_t> extension(int row) const;
    std::optional<std::int16_t> units(int row) const;
    std::optional<convert::Amount> amount(int row) const;
    QString text(int row, int column) const; // the cell as shown

    // Bytes held for the calls (for the benchmark).
    std::size_t memoryUsage() const;

private:
    enum NullBit : std::uint8_t {
        DateNull = 1,
        NstNull = 2,
        UnitsNull = 4,
        AmountNull = 8,
        UhrzeitNull = 16,
        DauerNull = 32,
        RufnummerNull = 64
    };
    struct Row
    {
        std::int64_t amount;
        std::int32_t julianDay;
        std::uint32_t textOffset; // Uhrzeit, Dauer, Rufnummer follow each other in m_text
        std::int16_t nst;
        std::int16_t units;
        std::uint16_t textLength[3];
        std::uint8_t nulls;
    };
    QString rowText(const Row& row, int part) const;
    std::string_view rowUtf8(const Row& row, int part) const;
    const Row& displayed(int row) const { return m_rows[m_order[size_t(row)]]; }
    void applySort();
    void applyFilter();

    std::vector<Row> m_rows;
    std::vector<std::uint32_t> m_sorted; // every stored row in the order of the last sort
    std::vector<std::uint32_t> m_order;  // displayed row -> stored row
    CallFilter m_filter;
    CallTotals m_totals;
    QByteArray m_text; // UTF-8
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

} // namespace orvan::store
