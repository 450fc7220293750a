#pragma once

#include "common/Result.h"
#include "store/CallFilter.h"
#include "store/CallStore.h"
#include "store/CallTable.h"
#include "store/Convert.h"
#include "store/Names.h"
#include "store/Privacy.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDate>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvan::store {

class Maske;

// The list's columns after the call's own seven: the extension's name and the name the phone
// book gives the dialled number.
enum NameColumn { ExtensionNameColumn = CallColumnCount, PhoneBookNameColumn, ListColumnCount };

// The call list: every stored call as typed values, formatted to text only when shown.
// Rows are packed (a few dozen bytes a call) so that a million calls load and sort quickly.
class CallListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit CallListModel(QObject* parent = nullptr);
    ~CallListModel() override;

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

    // The names shown beside the calls, and how many last digits of a dialled number the list
    // replaces by "x" (0: none). Kept over reloads.
    void setNaming(ExtensionNames extensions, PhoneBook phoneBook, int shortenDigits);
    const ExtensionNames& extensionNames() const { return m_extensionNames; }
    const PhoneBook& phoneBook() const { return m_phoneBook; }
    int shortenDigits() const { return m_shortenDigits; }

    // Shows only the calls that pass the filter, in the current order; kept over reloads and
    // sorts. An empty filter shows every call.
    void setFilter(const CallFilter& filter);
    const CallFilter& filter() const { return m_filter; }
    // The number and exact sums of the calls shown.
    const CallTotals& totals() const { return m_totals; }

    void clear();
    // Reads every readable row of the record buffer's table into the list, in the order the
    // table gives them, then applies the last sort. A row whose values do not convert is left
    // out and counted (skipped()); the error then says how many and which. When the file
    // itself fails, the rows read so far stay and the error says why.
    Status load(Maske& buffer);
    const SkippedRows& skipped() const { return m_skipped; }
    // Reads which calls are private again (after a mark changed) without reading the calls;
    // rows, order and selection stay.
    Status refreshPrivacy(DataControl& data);
    const CallStore& calls() const { return m_calls; }

    // As load, but for a large table of a database file only the first rows are read at once
    // and listed in table order; the whole table is then read behind them on a thread with a
    // connection of its own, and replaces them when complete (loadFinished). Until then
    // loading() is true: a sort or filter asked for meanwhile is kept and applied to the
    // complete list, and totals() are those of the rows listed so far. The result is that of
    // the first rows; the complete list's is loadResult().
    Status startLoad(Maske& buffer);
    bool loading() const { return m_background != nullptr; }
    // Blocks until a load behind the first rows is complete and applied.
    void waitForLoad();
    const Status& loadResult() const { return m_loadResult; }
    // How many rows are read at once, and from how many rows on (by the table's rowids) the
    // rest is read behind them.
    void setFirstRows(std::size_t rows, std::int64_t backgroundFrom)
    {
        m_firstRows = rows;
        m_backgroundFrom = backgroundFrom;
    }

    // Typed access by displayed row.
    std::optional<QDate> date(int row) const;
    std::optional<std::int16_t> extension(int row) const;
    std::optional<std::int16_t> units(int row) const;
    std::optional<convert::Amount> amount(int row) const;
    QString text(int row, int column) const; // the cell as shown
    // How a column's cells and heading stand.
    static Qt::Alignment alignment(int column);
    QString number(int row) const; // the whole dialled number, never shortened
    // Whether the call is private (its number never shown whole), and its stable identity.
    bool isPrivate(int row) const { return CallStore::isPrivate(displayed(row)); }
    CallIdentity identity(int row) const { return callIdentity(m_calls, displayed(row)); }
    // The index in calls() of the call shown at a displayed row. Without a filter the sorted
    // order is the one shown, and unsorted the stored order itself: no second copy of a million
    // rows.
    std::uint32_t storedRow(int row) const
    {
        if (m_background)
            return std::uint32_t(row);
        if (!m_filter.isEmpty())
            return m_order[size_t(row)];
        return m_sorted.empty() ? std::uint32_t(row) : m_sorted[size_t(row)];
    }

    // Bytes held for the calls (for the benchmark).
    std::size_t memoryUsage() const;

Q_SIGNALS:
    // A load behind the first rows is complete and shown; loadResult() says how it went.
    void loadFinished();

private:
    struct BackgroundLoad;
    void finishLoad();
    void dropLoad();

    const CallStore::Row& displayed(int row) const { return m_calls.row(storedRow(row)); }
    void applySort();
    void applyFilter();
    bool nameMatches(const CallStore::Row& row) const;

    ExtensionNames m_extensionNames;
    PhoneBook m_phoneBook;
    int m_shortenDigits = 0;
    CallStore m_calls;
    std::vector<std::uint32_t> m_sorted; // every stored row in sorted order; empty unsorted
    std::vector<std::uint32_t> m_order;  // the filter's rows, in the sorted order
    CallFilter m_filter;
    CallTotals m_totals;
    SkippedRows m_skipped;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::unique_ptr<BackgroundLoad> m_background;
    Status m_loadResult;
    std::size_t m_firstRows = 2000;
    std::int64_t m_backgroundFrom = 200000;
};

} // namespace orvan::store
