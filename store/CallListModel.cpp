/*
 * Keeps the calls in stored order and leaves them there: a sort builds the index list m_sorted, a
 * filter builds m_order from it, and a displayed row is mapped through them to its call. A change
 * of the calls is therefore followed by applySort and then applyFilter, which walks the sorted
 * order. A large table is first listed by its opening rows while a thread fills a second
 * CallStore; a queued call brings that store back to the model's own thread, where finishLoad
 * swaps it in. While m_background is set, sort, filter and naming requests are just recorded, and
 * rows map to calls one to one.
 */
#include "store/CallListModel.h"

#include "store/Call.h"
#include "store/Maske.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <thread>

namespace orvan::store {

namespace {

using Row = CallStore::Row;

// The smallest 64-bit integer, so that an ascending sort puts empty cells first. The key packing
// in applySort tests for it and leaves it out of the range of keys.
constexpr std::int64_t kNullKey = std::numeric_limits<std::int64_t>::min();

// Orders words of (anything << rowBits | stored row) by the dialled numbers of their rows, byte
// by byte; equal numbers keep their order. Numbers use few of the 256 byte values: each byte
// present is coded by its rank among them (0 ends a number), in as few bits as that takes, and
// as many bytes as fit above the row go into each word, so that each round is a plain integer
// sort. Only rows that agree so far go on to the next round.
void orderByNumber(const CallStore& calls, std::uint64_t* first, std::uint64_t* last, int rowBits)
{
    // The low rowBits bits name the stored row and stay as they are through all rounds; the bits
    // above are overwritten in each round.
    const std::uint64_t rowMask = (std::uint64_t(1) << rowBits) - 1;
    // The offset is capped at the number's length because substr throws beyond the end, and a
    // number that ended in one round can still be in a range of the next.
    const auto rest = [&](std::uint64_t word, std::size_t offset) {
        const std::string_view t =
            calls.utf8(calls.row(std::uint32_t(word & rowMask)), CallStore::RufnummerText);
        return t.substr(std::min(offset, t.size()));
    };
    // The byte values are collected once over the whole range, so that the codes mean the same in
    // every round.
    std::array<bool, 256> present{};
    for (const std::uint64_t* p = first; p != last; ++p)
        for (char c : rest(*p, 0))
            present[std::uint8_t(c)] = true;
    // Codes begin at 1 and follow the byte order, which leaves 0 for "past the end": a number
    // sorts before a longer one that begins with it.
    std::array<std::uint8_t, 256> code{};
    int symbols = 1;
    for (int b = 0; b < 256; ++b)
        if (present[size_t(b)])
            code[size_t(b)] = std::uint8_t(symbols++);
    // With the ten digits alone, symbols is 11 and a code takes bit_width(10) = 4 bits; with
    // rowBits 20 a round then covers (64 - 20) / 4 = 11 bytes. The minimum of 1 keeps the division
    // below valid when all numbers are empty and symbols stays 1.
    const int codeBits = std::max(1, int(std::bit_width(unsigned(symbols - 1))));
    const std::size_t perRound = std::size_t((64 - rowBits) / codeBits);

    // A run of words, last exclusive, whose numbers agree in their first offset bytes and whose
    // rows ascend.
    struct Range
    {
        std::uint64_t* first;
        std::uint64_t* last;
        std::size_t offset;
    };
    // A stack in place of recursion. The ranges do not overlap, so the order in which they are
    // taken does not matter.
    std::vector<Range> pending{{first, last, 0}};
    while (!pending.empty()) {
        const Range range = pending.back();
        pending.pop_back();
        // Short runs, an empty one included, are compared directly. string_view compares bytes as
        // unsigned, the same order as the codes, and the stable sort keeps the ascending rows of
        // equal numbers. The upper bits stay as they were, so after the call just the row part of
        // a word has a meaning.
        if (range.last - range.first < 16) {
            std::stable_sort(range.first, range.last, [&](std::uint64_t a, std::uint64_t b) {
                return rest(a, range.offset) < rest(b, range.offset);
            });
            continue;
        }
        // Set when at least one number of the range goes on beyond this round's bytes.
        bool longer = false;
        for (std::uint64_t* p = range.first; p != range.last; ++p) {
            const std::string_view t = rest(*p, range.offset);
            // The first byte ends up in the highest bits, so comparing the words as integers
            // compares the numbers from the left; places after a number's end are filled with 0.
            std::uint64_t chunk = 0;
            for (std::size_t i = 0; i < perRound; ++i)
                chunk = (chunk << codeBits) | (i < t.size() ? code[std::uint8_t(t[i])] : 0u);
            longer = longer || t.size() > perRound;
            *p = chunk << rowBits | (*p & rowMask);
        }
        // An unstable sort is enough: the row in the low bits makes each word distinct and settles
        // equal chunks in row order.
        std::sort(range.first, range.last);
        // Where every number ends within this round, equal codes are equal numbers.
        if (!longer)
            continue;
        // Finds the runs with equal chunks. A run of one is in its final place; a longer one goes
        // on at the next bytes, even if its numbers have ended, and is then finished by the check
        // on longer or by the short sort.
        for (std::uint64_t* begin = range.first; begin != range.last;) {
            std::uint64_t* end = begin + 1;
            while (end != range.last && (*end >> rowBits) == (*begin >> rowBits))
                ++end;
            if (end - begin > 1)
                pending.push_back({begin, end, range.offset + perRound});
            begin = end;
        }
    }
}

} // namespace

// The whole table read on a thread of its own, through its own read-only connection.
struct CallListModel::BackgroundLoad
{
    // Until the thread is joined, it alone touches calls, result and skipped; the model reads them
    // after the join, without a lock.
    CallStore calls;
    Status result;
    SkippedRows skipped;
    // Must be joined before this struct is destroyed, since destroying a joinable std::thread ends
    // the program. finishLoad and dropLoad both do so.
    std::thread thread;
};

CallListModel::CallListModel(QObject* parent) : QAbstractTableModel(parent) {}

CallListModel::~CallListModel()
{
    // The thread uses this model to queue its last call, so it has to end while the object is
    // still whole.
    dropLoad();
}

Qt::Alignment CallListModel::alignment(int column)
{
    // Counts and amounts stand right, so that their digits line up.
    return column == Einheiten || column == Betrag ? Qt::AlignRight : Qt::AlignLeft;
}

int CallListModel::rowCount(const QModelIndex& parent) const
{
    // A table has no rows below a cell; Qt asks with a valid parent and expects 0.
    if (parent.isValid())
        return 0;
    // During a background load the filter is not applied yet and m_order is empty, so the count is
    // that of the rows read. The cases must agree with those of storedRow.
    return int(m_filter.isEmpty() || m_background ? m_calls.size() : m_order.size());
}

int CallListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ListColumnCount;
}

QString CallListModel::text(int row, int column) const
{
    // The row is not checked here and storedRow indexes its lists directly, so it must be below
    // rowCount(); data() tests this before it calls.
    const Row& r = displayed(row);
    const auto null = [&](CallColumn c) { return CallStore::isNull(r, c); };
    switch (column) {
    case Datum:
        return null(Datum) ? QString()
                           : convert::formatShortDate(QDate::fromJulianDay(r.julianDay));
    case Uhrzeit:
        return m_calls.clockText(r);
    case Dauer:
        return m_calls.text(r, CallStore::DauerText);
    case Nst:
        return null(Nst) ? QString() : QString::number(r.nst);
    case Rufnummer:
        return shownNumber(m_calls.text(r, CallStore::RufnummerText), m_shortenDigits,
                           CallStore::isPrivate(r));
    case ExtensionNameColumn:
        return null(Nst) ? QString() : m_extensionNames.name(r.nst);
    case PhoneBookNameColumn:
        // Without a phone book the text of the number is not even built.
        return m_phoneBook.empty()
                   ? QString()
                   : m_phoneBook.shownName(m_calls.text(r, CallStore::RufnummerText),
                                           m_shortenDigits, CallStore::isPrivate(r));
    case Einheiten:
        return null(Einheiten) ? QString() : convert::formatGrouped(r.units);
    case Betrag:
        return null(Betrag) ? QString() : convert::formatGroupedAmount(r.amount);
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
    // An index kept from a longer list may lie beyond the present rows.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return int(alignment(index.column()) | Qt::AlignVCenter);
    return {};
}

QVariant CallListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < ListColumnCount) {
        // The two name columns come after the call's own seven, so their headings are given here
        // and kListColumns is indexed for the call's columns alone.
        if (role == Qt::DisplayRole)
            return section == ExtensionNameColumn ? QStringLiteral("Nebenstelle")
                   : section == PhoneBookNameColumn
                       ? QStringLiteral("Name")
                       : QString::fromUtf16(kListColumns[size_t(section)].heading);
        if (role == Qt::TextAlignmentRole)
            return int(alignment(section) | Qt::AlignVCenter);
    }
    // Row headings and other roles are left to Qt, which numbers the rows from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

std::optional<QDate> CallListModel::date(int row) const
{
    const Row& r = displayed(row);
    // Whether a cell is empty is told by the row's null mark, not by a special value of the field,
    // so that 0 units or an amount of 0 differ from none.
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
    // Counts capacity, not size, as reserved memory is held too. The calls that a background
    // thread is still reading are not included.
    return m_calls.memoryUsage() +
           (m_order.capacity() + m_sorted.capacity()) * sizeof(std::uint32_t);
}

void CallListModel::setNaming(ExtensionNames extensions, PhoneBook phoneBook, int shortenDigits)
{
    beginResetModel();
    m_extensionNames = std::move(extensions);
    m_phoneBook = std::move(phoneBook);
    // A negative count is taken as 0, which shortens nothing.
    m_shortenDigits = std::max(0, shortenDigits);
    // New names change the ranks of a sort by name, and names and shortening change what a search
    // finds, so both lists are built again. During a background load finishLoad does this with the
    // names just set.
    if (!m_background) {
        applySort();
        applyFilter();
    }
    endResetModel();
}

void CallListModel::clear()
{
    // Comes first, so that a load still running cannot bring its rows back into the emptied list.
    // Sort column, sort order and filter are kept and apply to the next load.
    dropLoad();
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
    // An earlier background load would otherwise replace the rows read here when it completes.
    dropLoad();
    beginResetModel();
    m_calls.clear();
    m_order.clear();
    m_skipped = {};
    Status result;
    // A server database has no record set; readCalls reads either.
    auto rs = buffer.Data.server() ? Result<Recordset*>(nullptr) : buffer.Data.recordset();
    if (!rs) {
        result = Error{rs.error()};
    } else if (auto read = readCalls(buffer.Data, m_calls); !read) {
        result = Error{read.error()};
    } else if (Status marked = markPrivateRows(buffer.Data, m_calls); !marked) {
        result = marked;
    } else if (!read->empty()) {
        // Rows left out make the result an error although the others are listed; skipped() then
        // holds which they were.
        m_skipped = *read;
        result = Error{read->message()};
    }
    m_calls.squeeze();
    // Without a sort column applySort returns at once, and old indexes would then point into a
    // table that has been replaced.
    m_sorted.clear();
    m_sorted.shrink_to_fit();
    applySort();
    applyFilter();
    endResetModel();
    return result;
}

Status CallListModel::startLoad(Maske& buffer)
{
    dropLoad();
    m_loadResult = {};
    // A server database is not asked for its rowids; it has no bounds here and so takes the plain
    // load below.
    const auto bounds = buffer.Data.server() ? decltype(buffer.Data.rowidBounds())(std::nullopt)
                                             : buffer.Data.rowidBounds();
    // The span of the rowids is an upper limit for the number of rows, as there may be gaps:
    // rowids 1 to 200000 count as 200000 even if many are deleted. Bounds that cannot be read or
    // are absent count as a small table.
    const bool large =
        bounds && *bounds && (*bounds)->second - (*bounds)->first + 1 >= m_backgroundFrom;
    // The record set is asked for just when the table is large. If that fails, load() below asks
    // again and reports the error.
    auto set = large ? buffer.Data.recordset() : Result<Recordset*>(nullptr);
    if (!large || !set)
        return m_loadResult = load(buffer);

    // The first rows in table order, read here; the sort and filter wait for the whole list.
    beginResetModel();
    m_calls.clear();
    m_order.clear();
    m_sorted.clear();
    m_skipped = {};
    Status result;
    CallReader reader(**set);
    if (Status s = reader.start(); !s) {
        result = s;
    } else {
        // Counts the rows taken in, so a row left out does not use up one of the first places.
        while (m_calls.size() < m_firstRows) {
            const Result<bool> more = reader.next();
            if (!more) {
                result = Error{more.error()};
                break;
            }
            if (!*more)
                break;
            if (Status added = m_calls.append(reader.call()); !added)
                reader.skip(added.error());
        }
    }
    reader.finish();
    // The marks are set before endResetModel because views read the rows right after it. An error
    // from reading is kept over one from marking.
    if (Status marked = markPrivateRows(buffer.Data, m_calls); !marked && result)
        result = marked;
    // Set before the reset ends: from here on rowCount and storedRow show the rows in table order,
    // whatever sort or filter is remembered.
    m_background = std::make_unique<BackgroundLoad>();
    // Summed here and not by applyFilter, which would leave out the calls that fail the remembered
    // filter although they are listed.
    m_totals = {};
    for (const Row& r : m_calls.rows())
        m_totals.addCall(r.seconds >= 0 && !CallStore::isNull(r, Dauer) ? r.seconds : 0,
                         CallStore::isNull(r, Einheiten) ? 0 : r.units,
                         CallStore::isNull(r, Betrag) ? 0 : r.amount);
    endResetModel();

    // The plain pointer stays valid for the thread, because the owner joins it before it destroys
    // the load.
    BackgroundLoad* load = m_background.get();
    // Copied here so that the thread does not touch the caller's buffer, which may change or go
    // away meanwhile.
    const QString path = buffer.Data.DatabaseName, source = buffer.Data.RecordSource;
    load->thread = std::thread([this, load, path, source] {
        // Opened, read and closed on this thread, so that no connection is shared between threads.
        DataControl data;
        data.DatabaseName = path;
        data.RecordSource = source;
        data.ReadOnly = true;
        if (Status opened = data.Refresh(); !opened) {
            load->result = opened;
        } else if (auto read = readCalls(data, load->calls); !read) {
            load->result = Error{read.error()};
        } else if (Status marked = markPrivateRows(data, load->calls); !marked) {
            load->result = marked;
        } else if (!read->empty()) {
            load->skipped = *read;
            load->result = Error{read->message()};
        }
        data.close();
        load->calls.squeeze();
        // The model and its views may be changed on their own thread alone, so the end of the load
        // is queued there; it is taken up when that thread's event loop runs.
        QMetaObject::invokeMethod(
            this,
            [this, load] {
                // By the time this runs, waitForLoad may have finished the load or dropLoad
                // discarded it. The pointer is therefore just compared, not followed, and a load
                // no longer current is ignored.
                if (m_background.get() == load)
                    finishLoad();
            },
            Qt::QueuedConnection);
    });
    return result;
}

void CallListModel::waitForLoad()
{
    // finishLoad joins the thread and so does the waiting. loadFinished is emitted from here as
    // well, and the call queued by the thread later finds nothing to do.
    if (m_background)
        finishLoad();
}

void CallListModel::finishLoad()
{
    // After the join the thread writes no more and all it has written can be read here.
    m_background->thread.join();
    // Moved out before anything is rebuilt: m_background must be null for rowCount and storedRow
    // to use the new lists, and for loading() to be false when loadFinished is emitted.
    std::unique_ptr<BackgroundLoad> load = std::move(m_background);
    beginResetModel();
    // Replaces the first rows even if the load failed; the list then holds what the thread had
    // read, and m_loadResult says why.
    m_calls = std::move(load->calls);
    m_skipped = std::move(load->skipped);
    m_loadResult = load->result;
    m_sorted.clear();
    m_sorted.shrink_to_fit();
    // Applies the sort and filter last asked for while the thread was reading.
    applySort();
    applyFilter();
    endResetModel();
    Q_EMIT loadFinished();
}

void CallListModel::dropLoad()
{
    if (!m_background)
        return;
    // The read cannot be broken off, so this waits until the thread has come to its end and then
    // discards what it read.
    m_background->thread.join();
    m_background.reset();
}

Status CallListModel::refreshPrivacy(DataControl& data)
{
    // The marks go on the complete list, read with the rules as they are now.
    waitForLoad();
    Q_EMIT layoutAboutToBeChanged();
    // The sorted order stays valid: sort keys are made from the stored values and names, not from
    // the marks.
    const Status marked = markPrivateRows(data, m_calls);
    // A digit search looks at the numbers as shown, which the marks change.
    if (!m_filter.digits.empty())
        applyFilter();
    Q_EMIT layoutChanged();
    return marked;
}

void CallListModel::sort(int column, Qt::SortOrder order)
{
    // Also turns away -1, so a sort once chosen can be changed here but not taken back.
    if (column < 0 || column >= ListColumnCount)
        return;
    if (m_background) {
        // The rows listed so far stay in table order; finishLoad sorts the complete list.
        m_sortColumn = column;
        m_sortOrder = order;
        return;
    }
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
    // Setting the same filter again causes no reset, which would cost a view its selection and
    // position.
    if (filter == m_filter)
        return;
    if (m_background) {
        m_filter = filter;
        return;
    }
    beginResetModel();
    m_filter = filter;
    applyFilter();
    endResetModel();
}

bool CallListModel::nameMatches(const Row& r) const
{
    // Must not be empty here, since contains finds an empty text in every name; applyFilter tests
    // that before it calls.
    const QString& wanted = m_filter.name;
    if (!CallStore::isNull(r, Nst) &&
        m_extensionNames.name(r.nst).contains(wanted, Qt::CaseInsensitive))
        return true;
    // Only the name shown: a search does not give away a name the list hides.
    return !m_phoneBook.empty() && m_phoneBook
                                       .shownName(m_calls.text(r, CallStore::RufnummerText),
                                                  m_shortenDigits, CallStore::isPrivate(r))
                                       .contains(wanted, Qt::CaseInsensitive);
}

void CallListModel::applyFilter()
{
    // Matching and summing run over the calls as stored, one after the other; only the pass
    // marks are then read in the order shown.
    const bool all = m_filter.isEmpty();
    const std::vector<Row>& rows = m_calls.rows();
    // One mark for each stored call, 0 until it passes; without a filter none are needed.
    std::vector<std::uint8_t> passes(all ? 0 : rows.size());
    m_totals = {};
    // Digits are searched in the number as shown: a shortened number does not give away its
    // hidden digits to a search.
    const bool searchDigits = !m_filter.digits.empty();
    // Declared outside the loop because number may be a view into it and must stay valid until the
    // call has been matched.
    QByteArray shown;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (!all) {
            std::string_view number = CallStore::isNull(r, Rufnummer)
                                          ? std::string_view()
                                          : m_calls.utf8(r, CallStore::RufnummerText);
            // The shown form is built just when digits are searched and the number may be altered;
            // otherwise the stored bytes are matched without a copy.
            if (searchDigits && (m_shortenDigits > 0 || CallStore::isPrivate(r))) {
                shown = shownNumber(m_calls.text(r, CallStore::RufnummerText), m_shortenDigits,
                                    CallStore::isPrivate(r))
                            .toUtf8();
                number = std::string_view(shown.constData(), size_t(shown.size()));
            }
            if (!m_filter.matches(
                    CallStore::isNull(r, Datum) ? std::nullopt
                                                : std::optional<std::int32_t>(r.julianDay),
                    CallStore::isNull(r, Nst) ? std::nullopt : std::optional<std::int16_t>(r.nst),
                    number))
                continue;
            // Names are looked up last, for calls that have already passed the cheaper tests.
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
    // Without a filter storedRow goes by m_sorted or the stored order, so m_order is left empty
    // and its memory given back.
    if (all) {
        m_order.shrink_to_fit();
        return;
    }
    // The totals have counted just the calls that passed, so their count is the length needed.
    m_order.reserve(std::size_t(std::max<std::int64_t>(m_totals.count, 0)));
    // An empty m_sorted stands for the stored order itself.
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
    // With no column chosen m_sorted is left as it is, so whoever replaces the calls must empty it
    // first.
    if (m_sortColumn < 0)
        return;
    // Each row gets a key; the sort runs over keys and rows held side by side, which is stable
    // by construction. Ascending puts empty cells first; descending is the exact reverse.
    const size_t n = m_calls.size();
    // Names sort by their rank among the names; a call without one comes first.
    std::vector<std::int64_t> extensionRank(kExtensionCount + 1, kNullKey);
    std::vector<std::int64_t> entryRank(size_t(m_phoneBook.size()), kNullKey);
    // Takes pairs of a name and its index and writes each name's place in the order to that index:
    // with "Lager" at 1 and "Archiv" at 2, index 2 gets 0 and index 1 gets 1. Equal names get
    // different ranks, in the order of their index.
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
        // Extensions count from 1, so place 0 of extensionRank stays unused. An extension without
        // a name keeps kNullKey and sorts with the empty cells.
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
            // Three groups: -2 for an empty cell, -1 for a text that is no time, then the minutes,
            // such as 545 for "9:05". Dauer follows the same scheme with seconds.
            return null(Uhrzeit) ? -2 : parseClock(m_calls.clock(r)).value_or(-1);
        case Dauer:
            return null(Dauer) ? -2 : r.seconds;
        case Nst:
            return null(Nst) ? kNullKey : r.nst;
        case Rufnummer:
            break; // ordered by orderByNumber
        case Einheiten:
            return null(Einheiten) ? kNullKey : r.units;
        case Betrag:
            return null(Betrag) ? kNullKey : r.amount;
        case ExtensionNameColumn:
            // A number outside 1 to kExtensionCount has no place in extensionRank; the test keeps
            // the index within the vector.
            return null(Nst) || r.nst < 1 || r.nst > kExtensionCount ? kNullKey
                                                                     : extensionRank[size_t(r.nst)];
        case PhoneBookNameColumn: {
            const int entry = m_phoneBook.indexFor(m_calls.text(r, CallStore::RufnummerText));
            return entry < 0 ? kNullKey : entryRank[size_t(entry)];
        }
        }
        return 0;
    };
    // A time or a duration that does not read as one is ordered by its text among its like.
    const int textPart = m_sortColumn == Uhrzeit ? CallStore::UhrzeitText
                         : m_sortColumn == Dauer ? CallStore::DauerText
                                                 : -1;
    // Shared by both key layouts below: keyAt and rowAt read the key and the stored row out of an
    // element. Each element carries its row below the key, so the plain sort leaves equal keys in
    // stored order.
    const auto order = [&, this](auto& keys, auto keyAt, auto rowAt) {
        std::sort(keys.begin(), keys.end());
        if (textPart >= 0) {
            const auto part = CallStore::TextPart(textPart);
            for (size_t begin = 0; begin < n;) {
                const std::int64_t key = keyAt(keys[begin]);
                size_t end = begin + 1;
                while (end < n && keyAt(keys[end]) == key)
                    ++end;
                // The -1 run holds the texts that could not be read as a time or duration; they
                // are ordered by their bytes, with equal texts still in stored order.
                if (end - begin > 1 && key == -1)
                    std::stable_sort(keys.begin() + std::ptrdiff_t(begin),
                                     keys.begin() + std::ptrdiff_t(end),
                                     [&](const auto& a, const auto& b) {
                                         return m_calls.utf8(m_calls.row(rowAt(a)), part) <
                                                m_calls.utf8(m_calls.row(rowAt(b)), part);
                                     });
                begin = end;
            }
        }
        m_sorted.resize(n);
        m_sorted.shrink_to_fit();
        for (size_t i = 0; i < n; ++i)
            m_sorted[i] = rowAt(keys[i]);
    };

    std::vector<std::uint64_t> packed(n);
    if (m_sortColumn == Rufnummer) {
        // Empty numbers first, then the numbers by their bytes.
        const int rowBits = std::max(1, int(std::bit_width(n)));
        const std::uint64_t rowMask = (std::uint64_t(1) << rowBits) - 1;
        // A flag above the row, 0 for an empty number and 1 for any other, lets one integer sort
        // bring the empty ones to the front with the rows ascending in both parts, as
        // orderByNumber needs them.
        for (size_t i = 0; i < n; ++i)
            packed[i] =
                std::uint64_t(CallStore::isNull(m_calls.row(i), Rufnummer) ? 0 : 1) << rowBits | i;
        std::sort(packed.begin(), packed.end());
        const auto numbers = std::find_if(packed.begin(), packed.end(),
                                          [&](std::uint64_t k) { return (k >> rowBits) != 0; });
        // Just the part with numbers is passed on. Its flags are overwritten there, which is why
        // the loop below masks out everything but the row.
        orderByNumber(m_calls, packed.data() + (numbers - packed.begin()), packed.data() + n,
                      rowBits);
        m_sorted.resize(n);
        m_sorted.shrink_to_fit();
        for (size_t i = 0; i < n; ++i)
            m_sorted[i] = std::uint32_t(packed[i] & rowMask);
        if (m_sortOrder == Qt::DescendingOrder)
            std::reverse(m_sorted.begin(), m_sorted.end());
        return;
    }
    // The keys first, with their range; empty cells (kNullKey) come before every value.
    std::int64_t low = std::numeric_limits<std::int64_t>::max();
    // The two limits start crossed and stay so if there are no rows or every cell is empty, which
    // the test low > high below picks out.
    std::int64_t high = std::numeric_limits<std::int64_t>::min();
    for (size_t i = 0; i < n; ++i) {
        const std::int64_t key = keyOf(m_calls.row(i));
        // The key is parked here as its bit pattern, so that the packing loop need not work it out
        // again.
        packed[i] = std::uint64_t(key);
        if (key != kNullKey) {
            low = std::min(low, key);
            high = std::max(high, key);
        }
    }
    // The subtraction is unsigned because the difference of two signed keys could overflow. The
    // limit keeps the highest rank, the span plus 1, within 32 bits, with 0 left for empty cells.
    if (low > high || std::uint64_t(high) - std::uint64_t(low) < 0xFFFFFFFEu) {
        // Keys that span less than 2^32 go with their row into one 64-bit word: half the memory
        // of a (key, row) pair, and stable since the row settles ties.
        for (size_t i = 0; i < n; ++i) {
            const auto key = std::int64_t(packed[i]);
            // With low 2460000 the key 2460003 gets rank 4, and low itself gets 1.
            const std::uint64_t rank =
                key == kNullKey ? 0 : std::uint64_t(key) - std::uint64_t(low) + 1;
            packed[i] = rank << 32 | i;
        }
        order(
            packed,
            [low](std::uint64_t p) {
                const std::uint64_t rank = p >> 32;
                // Undoes the rank, also for a negative low: with low -2, rank 2 gives 1 + (2^64 -
                // 2), which is -1 again as a signed value.
                return rank == 0 ? kNullKey : std::int64_t(rank - 1 + std::uint64_t(low));
            },
            [](std::uint64_t p) { return std::uint32_t(p); });
    } else {
        // Keys too far apart go as (key, row) pairs, worked out once more rather than held
        // twice.
        packed = {};
        // Pairs compare by key and then by row, so equal keys keep the stored order here too.
        std::vector<std::pair<std::int64_t, std::uint32_t>> keys(n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = {keyOf(m_calls.row(i)), std::uint32_t(i)};
        order(
            keys, [](const auto& k) { return k.first; }, [](const auto& k) { return k.second; });
    }
    // Reversed as a whole after an ascending sort, so empty cells come last in descending order.
    if (m_sortOrder == Qt::DescendingOrder)
        std::reverse(m_sorted.begin(), m_sorted.end());
}

} // namespace orvan::store
