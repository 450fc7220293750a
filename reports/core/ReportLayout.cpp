/*
 * Turns a report definition and its selected calls into a finished list of lines, cut into pages,
 * together with the texts those lines show. The constructor runs the whole chain once: rows are
 * sorted and gathered into groups with totals, notes are added, the lines are split into pages,
 * and the longest texts per column are collected. These steps share m_lines, m_groups and m_total,
 * so their order matters. Afterwards the const methods answer from that state: pageLines gives the
 * lines of a page, and cellText, totalText and expand make the text for them.
 */
#include "reports/core/ReportLayout.h"

#include "common/Plural.h"
#include "store/Convert.h"
#include "store/Privacy.h"
#include "store/Tariffs.h"

#include <QSet>

#include <algorithm>
#include <bit>
#include <cctype>
#include <limits>

namespace orvan::reports {

// The order of the four calls is fixed. arrange clears m_lines and fills it, addNotes appends to
// it and reads the totals, and paginate cuts the result. collectColumnTexts comes last because it
// calls expand, which fills {Seiten} from pageCount and so needs the page starts.
ReportLayout::ReportLayout(ReportDefinition definition, ReportRows rows, LayoutSettings settings)
    : m_def(std::move(definition)), m_rows(std::move(rows)), m_settings(std::move(settings))
{
    // Only a missing entry is filled in, so a currency given by the caller stays.
    if (!m_settings.fields.contains(QStringLiteral("Währung")))
        m_settings.fields.insert(QStringLiteral("Währung"), QStringLiteral("€"));
    // Without a phone book the name columns would be blank, so they go and their width passes to
    // the column on their left: 1500 beside a name column of 2000 becomes 3500. Running from the
    // back keeps the indexes still to be visited valid after an erase, and lets adjacent name
    // columns hand their width on step by step.
    if (m_settings.phoneBook.empty())
        for (size_t i = m_def.columns.size(); i-- > 0;)
            if (m_def.columns[i].phoneBookName) {
                // The first column has no left neighbour, so its width is not passed on.
                if (i > 0)
                    m_def.columns[i - 1].widthTwips += m_def.columns[i].widthTwips;
                m_def.columns.erase(m_def.columns.begin() + std::ptrdiff_t(i));
            }
    m_unreadable = m_rows.unreadable.count;
    m_firstUnreadable = m_rows.unreadable.firstReason;
    arrange();
    addNotes();
    paginate();
    collectColumnTexts();
}

namespace {

// Keeps the few longest texts offered: proportional fonts aside, the widest is among them.
class Longest
{
public:
    // The list stays sorted from longest to shortest, so its last entry is the one a new text has
    // to beat and the one that drops out.
    void offer(const QString& text)
    {
        // Once the list is full, a text no longer than the shortest kept one changes nothing.
        if (text.isEmpty() || (m_texts.size() == kKept && text.size() <= m_texts.back().size()))
            return;
        // A repeated text would take the place of a different one that may be wider when drawn.
        if (std::find(m_texts.begin(), m_texts.end(), text) != m_texts.end())
            return;
        // Inserts before the first shorter text, so texts of equal length stay in the order they
        // were offered.
        const auto at = std::find_if(m_texts.begin(), m_texts.end(),
                                     [&](const QString& t) { return t.size() < text.size(); });
        m_texts.insert(at, text);
        if (m_texts.size() > kKept)
            m_texts.pop_back();
    }
    QStringList texts() const { return m_texts; }
    // Whether a text of this length could be kept.
    bool wants(qsizetype length) const
    {
        // The first test also keeps back() from being called on an empty list.
        return m_texts.size() < kKept || length > m_texts.back().size();
    }

private:
    // More than one is kept because in a proportional font the text with the most characters need
    // not be the widest.
    static constexpr qsizetype kKept = 8;
    QStringList m_texts;
};

} // namespace

// Cells are gathered from the rows, totals and labels from the groups and the report total. Only
// texts that the definition really prints are offered, so a column is not widened for a line that
// never appears.
void ReportLayout::collectColumnTexts()
{
    const size_t n = m_def.columns.size();
    std::vector<Longest> cells(n), totals(n);
    if (m_def.details && !m_rows.calls.rows().empty()) {
        const auto& rows = m_rows.calls.rows();
        for (size_t c = 0; c < n; ++c) {
            const ColumnDef& column = m_def.columns[c];
            if (!column.field)
                continue;
            const store::CallColumn field = *column.field;
            // These fields are decided by at most two rows, so only those are formatted, not one
            // text per row.
            if (field == store::Datum || field == store::Nst || field == store::Einheiten ||
                field == store::Betrag) {
                // A date's text is as long as any other; a number's grows with its magnitude:
                // the largest and the smallest value give the longest texts.
                const ReportRows::Row *least = nullptr, *most = nullptr;
                for (const ReportRows::Row& row : rows) {
                    // An empty value prints nothing and its stored number must not count as least
                    // or most.
                    if (row.nulls & columnBit(field))
                        continue;
                    const std::int64_t v = ReportRows::key(row, field);
                    // Smallest matters as well as largest because of negative values: among -1200,
                    // 5 and 300 the longest text belongs to -1200.
                    if (!least || v < ReportRows::key(*least, field))
                        least = &row;
                    if (!most || v > ReportRows::key(*most, field))
                        most = &row;
                    // One date is enough. least and most are then the same row, and the second
                    // offer is dropped as a duplicate.
                    if (field == store::Datum)
                        break;
                }
                // Both pointers stay null when the column is empty in all rows.
                for (const ReportRows::Row* row : {least, most})
                    if (row)
                        cells[c].offer(cellText(*row, column));
                continue;
            }
            // Texts (times, durations, numbers) as long as their bytes; the name of a number
            // is looked up once per distinct number.
            const int part = field == store::Uhrzeit ? 0 : field == store::Dauer ? 1 : 2;
            QSet<QByteArray> named;
            for (const ReportRows::Row& row : rows) {
                // A name is looked up by the number, so for a name column it is the number's empty
                // mark that counts.
                if (row.nulls & columnBit(column.phoneBookName ? store::Rufnummer : field))
                    continue;
                const std::string_view text = m_rows.rowText(row, part);
                if (column.phoneBookName) {
                    const QByteArray number(text.data(), qsizetype(text.size()));
                    if (named.contains(number))
                        continue;
                    named.insert(number);
                } else if (!cells[c].wants(qsizetype(text.size()))) {
                    continue;
                }
                cells[c].offer(cellText(row, column));
            }
        }
    }
    Longest labels;
    // A null group stands for the report total and selects its label. Labels are expanded as for
    // page 0, so a {Seite} in one is measured as 1.
    const auto offerTotals = [&](const Totals& t, const Group* group) {
        for (size_t c = 0; c < n; ++c)
            totals[c].offer(totalText(t, m_def.columns[c]));
        const std::optional<QString>& label = group ? m_def.groupFooter : m_def.grandTotal;
        if (label)
            labels.offer(expand(*label, 0, group));
    };
    if (m_def.groupFooter)
        for (const Group& g : m_groups)
            offerTotals(g.totals, &g);
    if (m_def.grandTotal)
        offerTotals(m_total, nullptr);
    m_columnTexts.clear();
    // Entry c belongs to column c of the definition, after the constructor has removed any name
    // columns.
    for (size_t c = 0; c < n; ++c)
        m_columnTexts.push_back(
            {expand(m_def.columns[c].heading, 0, nullptr), cells[c].texts(), totals[c].texts()});
    m_totalLabels = labels.texts();
}

// Notes are printed in the order they are added here. Each one depends on what the report actually
// shows, so a report without a number column says nothing about shortened or private numbers.
void ReportLayout::addNotes()
{
    // Chooses the singular or plural sentence and puts the count in its %1.
    const auto count = [](std::int64_t n, const char* one, const char* many) {
        return common::plural(n, QString::fromUtf8(one), QString::fromUtf8(many)).arg(n);
    };
    const bool showsNumbers =
        std::any_of(m_def.columns.begin(), m_def.columns.end(), [](const ColumnDef& c) {
            return c.field == store::Rufnummer && !c.phoneBookName;
        });
    if (m_settings.shortenDigits > 0 && showsNumbers)
        m_notes.push_back(store::shortenedNote(m_settings.shortenDigits));
    if (showsNumbers && std::any_of(m_rows.calls.rows().begin(), m_rows.calls.rows().end(),
                                    store::CallStore::isPrivate))
        m_notes.push_back(store::privateNote(m_settings.shortenDigits));
    const bool showsNames = std::any_of(m_def.columns.begin(), m_def.columns.end(),
                                        [](const ColumnDef& c) { return c.phoneBookName; });
    if (m_settings.shortenDigits > 0 && showsNames && !m_settings.phoneBook.empty())
        m_notes.push_back(store::shortenedNamesNote());
    if (!m_settings.namesProblem.isEmpty())
        m_notes.push_back(
            QStringLiteral("Die Namen fehlen in diesem Bericht: %1").arg(m_settings.namesProblem));
    if (!m_rows.unreadable.empty())
        m_notes.push_back(count(m_rows.unreadable.count,
                                "%1 Zeile der Tabelle konnte nicht gelesen werden und fehlt in "
                                "diesem Bericht.",
                                "%1 Zeilen der Tabelle konnten nicht gelesen werden und fehlen in "
                                "diesem Bericht.") +
                          QStringLiteral(" Nicht lesbar: %1.").arg(m_rows.unreadable.rowList()));
    if (m_rows.oddDurations > 0)
        m_notes.push_back(count(m_rows.oddDurations,
                                "%1 Verbindung hat eine Dauer, die keine Zeit h:mm:ss ist; sie ist "
                                "mit der Dauer 0 gezählt.",
                                "%1 Verbindungen haben eine Dauer, die keine Zeit h:mm:ss ist; sie "
                                "sind mit der Dauer 0 gezählt."));
    if (m_rows.oddTimes > 0)
        m_notes.push_back(count(m_rows.oddTimes,
                                "%1 Verbindung hat eine Uhrzeit, die keine Zeit hh:mm ist.",
                                "%1 Verbindungen haben eine Uhrzeit, die keine Zeit hh:mm ist."));
    if (m_rows.computedAmounts > 0)
        m_notes.push_back(store::computedChargesNote(m_rows.computedAmounts));
    m_notes.insert(m_notes.end(), m_rows.notes.begin(), m_rows.notes.end());
    // Both levels are checked because a group can leave its range while the report total does not,
    // for instance when an earlier group is negative.
    m_overflowed = m_total.overflow != 0;
    for (const Group& g : m_groups)
        m_overflowed = m_overflowed || g.totals.overflow != 0;
    if (m_overflowed)
        m_notes.push_back(QStringLiteral("Eine Summe ist zu groß für eine Zahl dieses Berichts; "
                                         "statt ihrer steht „Überlauf“."));
    // Appended after the grand total, with the position in m_notes as index. This has to happen
    // before paginate, so that notes take up room and can move to a further page.
    for (std::uint32_t i = 0; i < m_notes.size(); ++i)
        m_lines.push_back({LineKind::Note, i});
}

std::span<const Line> ReportLayout::pageLines(int page) const
{
    if (page < 0 || page >= pageCount())
        return {};
    const std::uint32_t first = m_pageStarts[size_t(page)];
    const std::uint32_t last =
        page + 1 < pageCount() ? m_pageStarts[size_t(page) + 1] : std::uint32_t(m_lines.size());
    return std::span<const Line>(m_lines).subspan(first, last - first);
}

// Sorts without comparing rows when all order fields fit into 64 bits together. It returns false
// before touching m_order when they do not, and arrange then sorts by comparison.
bool ReportLayout::sortPacked(const std::vector<store::CallColumn>& order)
{
    // Each order field becomes a bit field of one 64-bit key: an empty-value bit (set sorts
    // last), then the value less the field's smallest. Texts other than hh:mm do not pack.
    const size_t n = m_rows.calls.rows().size();
    std::vector<std::uint64_t> keys(n, 0);
    int used = 0;
    std::vector<std::int64_t> values(n);
    for (store::CallColumn c : order) {
        if (c == store::Rufnummer)
            return false;
        // The limits start crossed over, so lo > hi afterwards means that no row has a value in
        // this field.
        std::int64_t lo = std::numeric_limits<std::int64_t>::max(),
                     hi = std::numeric_limits<std::int64_t>::min();
        for (size_t i = 0; i < n; ++i) {
            const ReportRows::Row& r = m_rows.calls.rows()[i];
            if (r.nulls & columnBit(c))
                continue;
            std::int64_t v = 0;
            if (c == store::Uhrzeit) {
                const std::string_view t = m_rows.rowText(r, 0);
                // Only the form is tested, two digits, a colon and two digits; a single other text
                // sends the whole sort to the fallback.
                if (t.size() != 5 || t[2] != ':' ||
                    !std::isdigit(static_cast<unsigned char>(t[0])) ||
                    !std::isdigit(static_cast<unsigned char>(t[1])) ||
                    !std::isdigit(static_cast<unsigned char>(t[3])) ||
                    !std::isdigit(static_cast<unsigned char>(t[4])))
                    return false;
                // Minutes since midnight: 13:45 gives 13 * 60 + 45 = 825.
                v = ((t[0] - '0') * 10 + (t[1] - '0')) * 60 + (t[3] - '0') * 10 + (t[4] - '0');
            } else {
                v = ReportRows::key(r, c);
            }
            values[i] = v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // Subtracting as unsigned keeps the distance right even where the signed difference would
        // overflow.
        const std::uint64_t span = lo <= hi ? std::uint64_t(hi) - std::uint64_t(lo) : 0;
        // Values from 100 to 130 have a span of 30, which takes 5 bits, and the empty-value bit
        // makes 6. If all values are equal or empty, 1 bit is left.
        const int bits = int(std::bit_width(span)) + 1;
        // A span of the full 64 bits gives 65 here and is refused too, so the shifts below stay
        // under 64.
        if (used + bits > 64)
            return false;
        used += bits;
        for (size_t i = 0; i < n; ++i) {
            const bool isNull = m_rows.calls.rows()[i].nulls & columnBit(c);
            // The top bit alone is larger than any value of the field: with 6 bits it is 32,
            // against 30 at most. values[i] is not read for an empty value, since it may still
            // hold a number from the field before.
            const std::uint64_t field = isNull ? (std::uint64_t(1) << (bits - 1))
                                               : std::uint64_t(values[i]) - std::uint64_t(lo);
            // Earlier fields move up and so decide first: a 3 followed by a 5 in 4 bits becomes 3
            // * 16 + 5 = 53. A field of 64 bits can only be the first, and shifting by 64 would be
            // undefined.
            keys[i] = bits == 64 ? field : (keys[i] << bits) | field;
        }
    }
    // LSD radix sort on the used bits, 11 at a time; being stable, it keeps the table's
    // order among equal keys.
    m_order.resize(n);
    // Starting from table order is what makes equal keys end up in table order.
    for (size_t i = 0; i < n; ++i)
        m_order[i] = std::uint32_t(i);
    std::vector<std::uint32_t> next(n);
    std::vector<std::uint64_t> nextKeys(n);
    constexpr int kDigit = 11;
    // Goes from the lowest digit to the highest; 30 used bits take three passes.
    for (int shift = 0; shift < used; shift += kDigit) {
        std::vector<std::uint32_t> count((1u << kDigit) + 1, 0);
        // Each digit is counted one slot higher, so that after the sums below slot d holds the
        // number of keys with a smaller digit, the first place for digit d. Digits 2, 0, 2 give
        // place 0 to the 0 and places 1 and 2 to the 2s.
        for (size_t i = 0; i < n; ++i)
            ++count[((keys[i] >> shift) & ((1u << kDigit) - 1)) + 1];
        for (size_t d = 1; d < count.size(); ++d)
            count[d] += count[d - 1];
        for (size_t i = 0; i < n; ++i) {
            // The increment reserves the next place for the next key with the same digit, which
            // keeps the pass stable.
            const std::uint32_t at = count[(keys[i] >> shift) & ((1u << kDigit) - 1)]++;
            next[at] = m_order[i];
            nextKeys[at] = keys[i];
        }
        // Swapping after each pass leaves the result in m_order whatever the number of passes.
        m_order.swap(next);
        keys.swap(nextKeys);
    }
    return true;
}

// Sorts the row indexes, not the rows, then walks them once to form groups and totals, and last
// writes the lines. It adds onto m_total without resetting it, so it is meant to run once per
// layout.
void ReportLayout::arrange()
{
    // Rows in group order (empty group values last), then by the sort fields; rows that
    // compare equal keep the table's order.
    std::vector<store::CallColumn> order;
    // The group field leads the order so that the rows of a group lie next to each other, which
    // the grouping below relies on.
    if (m_def.group)
        order.push_back(*m_def.group);
    order.insert(order.end(), m_def.sort.begin(), m_def.sort.end());
    const auto less = [&](const ReportRows::Row& a, const ReportRows::Row& b) {
        for (store::CallColumn c : order) {
            const bool an = a.nulls & columnBit(c), bn = b.nulls & columnBit(c);
            if (an != bn)
                return bn; // an empty value sorts last
            // Two empty values are equal here, and the next field decides.
            if (an)
                continue;
            if (c == store::Uhrzeit || c == store::Rufnummer) {
                const int part = c == store::Uhrzeit ? 0 : 2;
                const int cmp = m_rows.rowText(a, part).compare(m_rows.rowText(b, part));
                if (cmp != 0)
                    return cmp < 0;
            } else {
                const std::int64_t ka = ReportRows::key(a, c), kb = ReportRows::key(b, c);
                if (ka != kb)
                    return ka < kb;
            }
        }
        return false;
    };
    // Without order fields the rows stay in table order.
    if (order.empty() || !sortPacked(order)) {
        m_order.resize(m_rows.calls.rows().size());
        for (size_t i = 0; i < m_rows.calls.rows().size(); ++i)
            m_order[i] = std::uint32_t(i);
        if (!order.empty())
            std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return less(m_rows.calls.rows()[a], m_rows.calls.rows()[b]);
            });
    }

    m_groups.clear();
    for (std::uint32_t i = 0; i < m_order.size(); ++i) {
        const ReportRows::Row& r = m_rows.calls.rows()[m_order[i]];
        ReportRows::addTo(m_total, r);
        if (!m_def.group) {
            // An ungrouped report puts its rows into one group without a key, so the line building
            // below needs no second path. With no rows there is no group either.
            if (m_groups.empty())
                m_groups.push_back(Group{});
        } else {
            const bool isNull = r.nulls & columnBit(*m_def.group);
            // An empty value gets key 0, and only keyNull tells it from a real 0, so both are
            // compared.
            const std::int64_t k = isNull ? 0 : ReportRows::key(r, *m_def.group);
            // A new group starts where the value differs from that of the row before; i is its
            // first position in m_order.
            if (m_groups.empty() || m_groups.back().keyNull != isNull || m_groups.back().key != k)
                m_groups.push_back(Group{k, isNull, i, 0, {}});
        }
        ++m_groups.back().rowCount;
        ReportRows::addTo(m_groups.back().totals, r);
    }
    // Totals only: the groups come from the summary, in key order with empty keys last.
    for (const auto& [k, totals] : m_rows.summary) {
        // The map's key holds the empty mark first and the value second, the reverse of Group. As
        // false sorts before true, empty keys come last by themselves.
        m_groups.push_back(Group{k.second, k.first, 0, std::uint32_t(totals.count), totals});
        ReportRows::addTo(m_total, totals);
    }
    m_rows.summary.clear();
    // Gives the values in the range, both ends included, a group even without calls. For 0 to 2
    // with calls on 0, 2 and an empty value, group 1 is added at the end and the sort yields 0, 1,
    // 2, empty.
    if (m_def.groupValues) {
        for (int v = m_def.groupValues->first; v <= m_def.groupValues->second; ++v)
            if (std::none_of(m_groups.begin(), m_groups.end(),
                             [&](const Group& g) { return !g.keyNull && g.key == v; }))
                m_groups.push_back(Group{v, false, 0, 0, {}});
        // Moving the groups is harmless to their rows, as firstRow still points to the same place
        // in m_order.
        std::stable_sort(m_groups.begin(), m_groups.end(), [](const Group& a, const Group& b) {
            return a.keyNull != b.keyNull ? b.keyNull : a.key < b.key;
        });
    }

    m_lines.clear();
    for (std::uint32_t g = 0; g < m_groups.size(); ++g) {
        const Group& group = m_groups[g];
        if (m_def.groupHeader)
            m_lines.push_back({LineKind::GroupHeader, g});
        // A Detail line holds the row's index in the table, already looked up in m_order, so row()
        // takes it directly.
        if (m_def.details)
            for (std::uint32_t r = 0; r < group.rowCount; ++r)
                m_lines.push_back({LineKind::Detail, m_order[group.firstRow + r]});
        if (m_def.groupFooter)
            m_lines.push_back({LineKind::GroupFooter, g});
        // Gaps separate groups that list their calls; none follows the last group.
        if (m_def.group && m_def.details && g + 1 < m_groups.size())
            m_lines.push_back({LineKind::Gap, g});
    }
    // Where fixed group values are asked for, their lines with zero totals stand in place of the
    // empty text.
    if (m_total.count == 0 && !m_def.emptyText.isEmpty() && !m_def.groupValues)
        m_lines.push_back({LineKind::Empty, 0});
    if (m_def.grandTotal)
        m_lines.push_back({LineKind::GrandTotal, 0});
}

// Heights are in twips, 20 to a point, so a Detail line is 12 points high. paginate counts with
// these values, and a line drawn higher than stated here would run past the foot of the page.
int ReportLayout::lineHeight(LineKind kind)
{
    switch (kind) {
    case LineKind::GroupHeader:
    case LineKind::ContinuedHeader:
        return 380;
    case LineKind::Detail:
        return 240;
    case LineKind::GroupFooter:
        return 300;
    case LineKind::Gap:
        return 200;
    case LineKind::GrandTotal:
        return 440;
    case LineKind::Empty:
        return 360;
    case LineKind::Note:
        return 260;
    }
    return 240;
}

// With two header lines this is 1134 + 480 + 560 + 120 + 380 = 2674.
int ReportLayout::bodyTop() const
{
    return PageGeometry::margin + PageGeometry::titleHeight +
           int(m_def.header.size()) * PageGeometry::headerLineHeight + 120 +
           PageGeometry::headingHeight;
}

// With one footer line this is 16838 - 1134 - 260 - 120 = 15324. Below a top of 2674 that leaves
// 12650 twips, or 52 Detail lines.
int ReportLayout::bodyBottom() const
{
    return PageGeometry::height - PageGeometry::margin -
           int(m_def.footer.size()) * PageGeometry::footerLineHeight - 120;
}

// Builds a new list of lines, because breaks add repeated headings and remove gaps, and then
// replaces m_lines with it. The page starts count in the new list.
void ReportLayout::paginate()
{
    // Breaks by counting heights; a group heading never stays alone at the foot of a page, and
    // a group that goes on over a break gets its heading again.
    const bool pagePerGroup = m_settings.pagePerGroup.value_or(m_def.pagePerGroup);
    std::vector<Line> lines;
    lines.reserve(m_lines.size());
    m_pageStarts.assign(1, 0);
    const int room = bodyBottom() - bodyTop();
    int used = 0;
    // The group whose lines are being laid out (a flag and an index rather than an optional,
    // which GCC 12 takes for uninitialised here).
    bool inGroup = false;
    std::uint32_t group = 0;
    bool firstGroup = true;
    for (std::uint32_t i = 0; i < m_lines.size(); ++i) {
        const Line line = m_lines[i];
        const LineKind kind = line.kind;
        int needed = lineHeight(kind);
        // A heading asks for the room of the following line as well, 380 + 240 = 620 before a
        // Detail line, and moves on with it if that is lacking.
        if (kind == LineKind::GroupHeader && i + 1 < m_lines.size())
            needed += lineHeight(m_lines[i + 1].kind);
        const bool startsGroup = kind == LineKind::GroupHeader;
        if (startsGroup) {
            inGroup = true;
            group = line.index;
        } else if (kind == LineKind::Gap || kind == LineKind::GrandTotal ||
                   kind == LineKind::Empty || kind == LineKind::Note) {
            // GroupFooter is not among these: a footer that moves to the next page by itself still
            // gets the group's heading above it.
            inGroup = false;
        }
        const bool groupBreak = pagePerGroup && startsGroup && !firstGroup;
        if (startsGroup)
            firstGroup = false;
        if (kind == LineKind::Gap && (groupBreak || used + needed > room))
            continue; // no gap at the head of a page
        // used > 0 prevents an empty page when a group break falls on a fresh page or a line is
        // higher than the whole room.
        if ((used > 0 && used + needed > room) || (groupBreak && used > 0)) {
            // The line that caused the break, or the repeated heading before it, becomes the first
            // of the new page.
            m_pageStarts.push_back(std::uint32_t(lines.size()));
            used = 0;
            // A group that only starts here brings its own heading.
            if (inGroup && !startsGroup && m_def.continuedHeader) {
                lines.push_back({LineKind::ContinuedHeader, group});
                used += lineHeight(LineKind::ContinuedHeader);
            }
        }
        lines.push_back(line);
        // Adds the line's own height only; the room asked for after a heading was a test, and the
        // next line counts itself.
        used += lineHeight(kind);
    }
    m_lines = std::move(lines);
}

// Uhrzeit and Dauer come out as the text read, not rebuilt from a number, so a value that is no
// valid time is still shown as it was.
QString ReportLayout::cellText(const ReportRows::Row& row, store::CallColumn column) const
{
    if (row.nulls & columnBit(column))
        return {};
    switch (column) {
    case store::Datum:
        return m_def.shortDates
                   ? store::convert::formatShortDate(QDate::fromJulianDay(row.julianDay))
                   : store::convert::formatLongDate(QDate::fromJulianDay(row.julianDay));
    case store::Uhrzeit:
        return QString::fromUtf8(m_rows.rowText(row, 0));
    case store::Dauer:
        return QString::fromUtf8(m_rows.rowText(row, 1));
    case store::Nst:
        return QString::number(row.nst);
    case store::Rufnummer:
        return store::shownNumber(QString::fromUtf8(m_rows.rowText(row, 2)),
                                  m_settings.shortenDigits, store::CallStore::isPrivate(row));
    case store::Einheiten:
        return store::convert::formatGrouped(row.units);
    case store::Betrag:
        return store::convert::formatGroupedAmount(row.amount);
    default:
        return {};
    }
}

// For a name column the number is looked up in the phone book, with the same shortening and
// private mark as the number itself.
QString ReportLayout::cellText(const ReportRows::Row& row, const ColumnDef& column) const
{
    if (!column.field)
        return {};
    if (column.phoneBookName)
        return row.nulls & columnBit(store::Rufnummer)
                   ? QString()
                   : m_settings.phoneBook.shownName(QString::fromUtf8(m_rows.rowText(row, 2)),
                                                    m_settings.shortenDigits,
                                                    store::CallStore::isPrivate(row));
    return cellText(row, *column.field);
}

// Each figure tests only its own overflow bit, so an amount that is too large leaves the count and
// duration of the same line readable.
QString ReportLayout::totalText(const Totals& totals, const ColumnDef& column) const
{
    switch (column.total) {
    case ColumnDef::Total::None:
        return {};
    case ColumnDef::Total::Count:
        if (totals.overflow & Totals::CountOverflow)
            return QStringLiteral("Überlauf");
        return QString::number(totals.count);
    case ColumnDef::Total::Calls:
        if (totals.overflow & Totals::CountOverflow)
            return QStringLiteral("Überlauf");
        return common::verbindungen(totals.count);
    case ColumnDef::Total::Sum:
        if (column.field == store::Dauer)
            return totals.overflow & Totals::SecondsOverflow
                       ? QStringLiteral("Überlauf")
                       : store::formatTotalDuration(totals.seconds);
        if (column.field == store::Betrag)
            return totals.overflow & Totals::AmountOverflow
                       ? QStringLiteral("Überlauf")
                       : store::convert::formatGroupedAmount(totals.amount);
        // Reached for a sum column whose field is neither Dauer nor Betrag.
        return totals.overflow & Totals::UnitsOverflow
                   ? QStringLiteral("Überlauf")
                   : store::convert::formatGrouped(totals.units);
    }
    return {};
}

QString ReportLayout::groupName(const Group& group) const
{
    if (group.keyNull)
        return QStringLiteral("ohne Angabe");
    // Groups by date carry the julian day as key.
    if (m_def.group == store::Datum)
        return store::convert::formatLongDate(QDate::fromJulianDay(group.key));
    return QString::number(group.key);
}

// Replaces the fields one after the other. Without a group, {Gruppe} and {Name} stay in the text
// as they are.
QString ReportLayout::expand(QString text, int page, const Group* group) const
{
    // The title goes in first so that fields inside it are filled by the steps below; most texts
    // without a brace then leave early.
    text.replace(QStringLiteral("{Titel}"), m_def.title);
    if (!text.contains(u'{'))
        return text;
    text.replace(QStringLiteral("{Zeitraum}"), m_settings.period);
    text.replace(QStringLiteral("{Datenbank}"), m_settings.database);
    // Pages count from 0 in the code and from 1 on paper.
    text.replace(QStringLiteral("{Seite}"), QString::number(page + 1));
    text.replace(QStringLiteral("{Seiten}"), QString::number(pageCount()));
    text.replace(QStringLiteral("{Druckdatum}"),
                 store::convert::formatLongDate(m_settings.printDate));
    for (auto it = m_settings.fields.cbegin(); it != m_settings.fields.cend(); ++it)
        text.replace(u'{' + it.key() + u'}', it.value());
    if (group) {
        text.replace(QStringLiteral("{Gruppe}"), groupName(*group));
        // Spaces are tidied only in texts that contain {Name}: "Nst 12 {Name}" without a name
        // becomes "Nst 12", while other texts keep their spacing.
        if (text.contains(QStringLiteral("{Name}"))) {
            const bool named = m_def.group == store::Nst && !group->keyNull;
            text.replace(QStringLiteral("{Name}"),
                         named ? m_settings.extensionNames.name(int(group->key)) : QString());
            // Without a name no blank is left where it would stand.
            text = text.simplified();
        }
    }
    return text;
}

} // namespace orvan::reports
