/*
 * Sums the calls of a period by month and extension, by kind of call, by hour and by dialled
 * number, and paints the sums into a PDF. readStatistics runs the report reader with a built-in
 * definition, goes over the rows once, then adds the totals kept for deleted months, which have no
 * numbers or hours. All that is painted comes from the Statistics it returns, so painting reads no
 * database. Amounts are integers in ten-thousandths, and chart cells stop at the largest value
 * instead of wrapping. Private calls count in the sums, but their numbers never reach a list.
 */
#include "reports/core/Statistics.h"

#include "common/OutputFile.h"
#include "common/Plural.h"
#include "common/Settings.h"
#include "reports/core/Definition.h"
#include "reports/core/ReportReader.h"
#include "reports/core/Selection.h"
#include "store/CallTable.h"
#include "store/Convert.h"
#include "store/DataControl.h"
#include "store/Retention.h"
#include "store/Tariffs.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string_view>

namespace orvan::reports {

namespace {

// What the statistics read of each call; the selection is the overview's.
const QByteArray kDefinition = "Tabelle: Gesprächsdaten\n"
                               "Titel: Statistik der Verbindungen\n"
                               "Spalte: Datum | Datum | 20 | links | keine\n"
                               "Spalte: Uhrzeit | Uhrzeit | 10 | links | keine\n"
                               "Spalte: Nst | Nst | 10 | links | keine\n"
                               "Spalte: Rufnummer | Rufnummer | 40 | links | keine\n"
                               "Spalte: Dauer | Dauer | 20 | rechts | Summe\n"
                               "Spalte: Einheiten | Einheiten | 20 | rechts | Summe\n"
                               "Spalte: Betrag | Betrag | 30 | rechts | Summe\n";

// A4 in twips, 1440 to the inch: 210 mm are 11906 and 297 mm are 16838; the margin of 1134 is 2
// cm. That leaves 9638 between the margins.
constexpr int kPageWidth = 11906;
constexpr int kPageHeight = 16838;
constexpr int kMargin = 1134;

// One colour per extension, told apart in print and in grey.
const QColor kColours[store::kExtensionCount] = {
    QColor(31, 119, 180),  QColor(255, 127, 14), QColor(44, 160, 44),   QColor(214, 39, 40),
    QColor(148, 103, 189), QColor(140, 86, 75),  QColor(227, 119, 194), QColor(127, 127, 127),
};

// Takes tenths of a point: 85 is 8.5 points, so 170 twips. The size is set in pixels because one
// unit of the painter is one twip here, which keeps the text independent of the device's
// resolution.
QFont font(int points10, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(points10 * 2); // twips: 20 a point
    f.setBold(bold);
    return f;
}

QString euro(std::int64_t amount)
{
    return store::convert::formatGroupedAmount(amount) + QStringLiteral(" €");
}

// An axis step of 1, 2 or 5 times a power of ten (in ten-thousandths) that gives 4 to 8 steps.
std::int64_t axisStep(std::int64_t highest)
{
    // Without a positive amount there is no logarithm to take; the step is then one whole unit of
    // the currency.
    if (highest <= 0)
        return store::convert::kAmountScale;
    // A fifth of the highest value, rounded up to the next round step. For 123456 raw is 24691.2
    // and power 10000; 1 and 2 times that are too small, so the step is 50000, an axis mark every
    // 5 €. As the step is not below raw, five steps reach the highest value. Tiny values would
    // round to a step of 0, hence the lower limit of 1.
    const double raw = double(highest) / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (f * power >= raw)
            return std::max<std::int64_t>(1, std::int64_t(std::llround(f * power)));
    // Reached only if floating-point rounding leaves ten times the power just below raw.
    return std::int64_t(std::llround(10 * power));
}

// The calls' sums by dialled number, keyed by the number's bytes in the read rows: an open
// hash table of indexes, so that a million different numbers cost two flat arrays and no text
// is copied or converted while summing.
class NumberGroups
{
public:
    struct Group
    {
        // Points into the text of the read rows and does not own it: those rows must outlive the
        // groups.
        std::string_view number;
        Totals totals;
    };

    // Finds the number's totals or adds empty ones. The reference holds only until the next new
    // number, since adding one may move m_groups; use it at once, as the callers do.
    Totals& operator[](std::string_view number)
    {
        // At most half the slots are ever taken, so the search below always meets a free one and
        // ends. This also gives the empty table its first 64 slots before the mask is computed;
        // with 32 numbers in it the next call doubles it to 128.
        if ((m_groups.size() + 1) * 2 > m_slots.size())
            grow();
        // The number of slots is a power of two, so the mask replaces a division and also wraps
        // the search from the last slot to the first.
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = std::hash<std::string_view>{}(number)&mask;; at = (at + 1) & mask) {
            std::uint32_t& slot = m_slots[at];
            if (slot == 0) {
                m_groups.push_back({number, {}});
                slot = std::uint32_t(m_groups.size());
                return m_groups.back().totals;
            }
            // Different numbers can land in the same run of slots, so the bytes are compared
            // before the totals are taken as this number's.
            if (m_groups[slot - 1].number == number)
                return m_groups[slot - 1].totals;
        }
    }
    // Gives out the groups for reading and sorting. Once they are reordered the slots point at the
    // wrong ones, so operator[] must not be called after that.
    std::vector<Group>& groups() { return m_groups; }

private:
    // Doubles the slots and enters the groups again, as the new mask changes where each one
    // belongs. m_groups itself stays as it is. The numbers are known to differ, so a free slot is
    // enough and nothing is compared.
    void grow()
    {
        m_slots.assign(std::max<std::size_t>(64, m_slots.size() * 2), 0);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = 0; i < m_groups.size(); ++i) {
            std::size_t at = std::hash<std::string_view>{}(m_groups[i].number) & mask;
            while (m_slots[at] != 0)
                at = (at + 1) & mask;
            m_slots[at] = std::uint32_t(i + 1);
        }
    }

    std::vector<std::uint32_t> m_slots; // index + 1 into m_groups; 0: free
    std::vector<Group> m_groups;
};

// The order of the top list: highest amount, then most calls, then by label.
bool ranksBefore(const StatisticsEntry& a, const StatisticsEntry& b)
{
    if (a.totals.amount != b.totals.amount)
        return a.totals.amount > b.totals.amount;
    if (a.totals.count != b.totals.count)
        return a.totals.count > b.totals.count;
    // Entries come out of a QHash in no fixed order; the label settles ties so that the same data
    // gives the same list.
    return a.label < b.label;
}

} // namespace

// Sorts a dialled number by its leading digits: "0171…" is Mobile, "0180…" Service, "0049…"
// Abroad, "030…" LongDistance. The prefixes after the first test exclude one another, so
// LongDistance is what remains of the numbers with a leading 0.
CallKind callKind(std::string_view n)
{
    // A number shorter than the prefix yields a shorter piece, which compares unequal; no length
    // check is needed.
    const auto starts = [&](std::string_view prefix) {
        return n.substr(0, prefix.size()) == prefix;
    };
    // An empty number has no leading 0 either and so counts as Local.
    if (!starts("0"))
        return CallKind::Local;
    if (starts("00"))
        return CallKind::Abroad;
    if (starts("015") || starts("016") || starts("017"))
        return CallKind::Mobile;
    if (starts("0180") || starts("0137") || starts("0900"))
        return CallKind::Service;
    return CallKind::LongDistance;
}

QString callKindName(CallKind kind)
{
    switch (kind) {
    case CallKind::Local:
        return QStringLiteral("Ortsverbindungen");
    case CallKind::LongDistance:
        return QStringLiteral("Inland (Fernverbindungen)");
    case CallKind::Mobile:
        return QStringLiteral("Mobilfunk");
    case CallKind::Abroad:
        return QStringLiteral("Ausland");
    case CallKind::Service:
        return QStringLiteral("Sonderrufnummern");
    }
    // For a value outside the enumeration; the switch has no default.
    return {};
}

// Needs a valid date: month() of an invalid QDate is 0, which would index before the first name.
QString monthLabel(const QDate& month)
{
    static const char* const kNames[12] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                           "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    return QString::fromUtf8(kNames[month.month() - 1]) + u' ' + QString::number(month.year());
}

namespace {

// The totals kept for months whose calls the retention period deleted: a month the period
// covers whole counts in the totals and the chart, as in the overview; the list of numbers
// cannot hold it. A month covered in part is left out, and both are said.
Status addKeptMonths(const QString& databasePath, Statistics& s)
{
    // Opens the call table a second time, read-only; readReport has closed its own connection by
    // now.
    store::DataControl data;
    data.DatabaseName = databasePath;
    data.RecordSource = store::kCallTable;
    data.ReadOnly = true;
    if (Status opened = data.Refresh(); !opened)
        return opened;
    auto kept = store::readMonthlyTotals(data);
    if (!kept)
        return Status(Error{kept.error()});
    // There can be several totals for one month, one per extension; the sets name each month once
    // and in order of date.
    std::set<QDate> added;
    std::set<QDate> left;
    for (const store::MonthTotals& m : *kept) {
        // The month's last day, from its first: 2026-02-01 gives 2026-02-28.
        const QDate last = m.month.addMonths(1).addDays(-1);
        if (last < s.from || m.month > s.to)
            continue;
        // Kept totals cannot be divided by day. For a period from 10 February the whole of
        // February is left out and only named in a note.
        if (m.month < s.from || last > s.to) {
            left.insert(m.month);
            continue;
        }
        added.insert(m.month);
        // Counted before the extension is checked, so an extension the chart has no colour for
        // still enters the overall total.
        s.totals.add(m.totals);
        // Months since the first one of the period, also across a new year: from November 2025 to
        // February 2026 it is 12 + 2 - 11 = 3, the index into s.months and s.amounts.
        const int month = (m.month.year() - s.from.year()) * 12 + m.month.month() - s.from.month();
        if (m.nst >= 1 && m.nst <= store::kExtensionCount && month >= 0 &&
            month < int(s.months.size())) {
            std::int64_t& cell = s.amounts[size_t(month)][size_t(m.nst - 1)];
            // The built-in stores the wrapped sum when it overflows; the cell is then held at the
            // largest value.
            if (__builtin_add_overflow(cell, m.totals.amount, &cell))
                cell = std::numeric_limits<std::int64_t>::max();
        }
    }
    if (!added.empty())
        s.keptNotes.push_back(
            QStringLiteral("Nur Summen: Die Verbindungen von %1 sind nach der Aufbewahrungsfrist "
                           "gelöscht; Summen und Balken enthalten ihre aufbewahrten Summen, die "
                           "Rufnummern nicht.")
                .arg(store::monthsText(added)));
    // paintSections finds this note by its opening words "Die Abschnitte" and repeats it below its
    // tables. Changing them here means changing them there.
    if (!added.empty())
        s.keptNotes.push_back(QStringLiteral("Die Abschnitte nach Art, Stunde und Rufnummer "
                                             "enthalten die nur als Summen aufbewahrten Monate "
                                             "nicht."));
    if (!left.empty())
        s.keptNotes.push_back(QStringLiteral("Die Verbindungen von %1 sind nach der "
                                             "Aufbewahrungsfrist gelöscht und fehlen hier; die "
                                             "Statistik ganzer Monate zeigt ihre Summen.")
                                  .arg(store::monthsText(left)));
    return {};
}

} // namespace

// Reads the period once and fills everything the pages show. A failure to read the calls or the
// kept totals fails the whole; missing names do not, they are noted in namesProblem. The order
// matters: months and amounts are laid out before the rows are summed, and addKeptMonths runs
// before the lists because one way through them returns early.
Result<Statistics> readStatistics(const QString& databasePath, const QDate& from, const QDate& to,
                                  std::optional<int> shortenDigits, const QDate& printDate,
                                  int numbersExtension)
{
    auto def = ReportDefinition::parse(kDefinition, QStringLiteral("Statistik"));
    if (!def)
        return Error{def.error()};
    // The overview's formula bounds the date and nothing else, so every extension is read,
    // whichever one is chosen for the list of numbers. The reader's own notes on deleted months
    // are not taken over; addKeptMonths words them for the statistics.
    ReportJob job;
    job.databasePath = databasePath;
    job.selectionFormula =
        selectionFormula(ReportKind::Overview, store::convert::formatLongDate(from),
                         store::convert::formatLongDate(to), {});
    job.printDate = printDate;
    auto data = readReport(*def, job);
    if (!data)
        return Error{data.error()};

    Statistics s;
    s.from = from;
    s.to = to;
    s.database = QFileInfo(databasePath).fileName();
    s.printDate = printDate;
    s.shortenDigits = shortenDigits.value_or(common::shortenDigitsSetting());
    s.unreadable = data->rows.unreadable.count;
    s.computedAmounts = data->rows.computedAmounts;
    store::PhoneBook book;
    if (auto names = store::readNames(databasePath)) {
        s.extensionNames = names->extensions;
        book = names->phoneBook;
        s.phoneBookNames = !book.empty();
    } else {
        // Names are an extra: without them the phone book stays empty, the lists show numbers, and
        // the first page prints the reason.
        s.namesProblem = names.error();
    }
    // Starts at the first of the month, so a period from 20 January to 3 March gives three months.
    // The test of from against to is needed because of that: from 20 March to 10 March would
    // otherwise still yield March.
    for (QDate m(from.year(), from.month(), 1); from <= to && m <= to; m = m.addMonths(1))
        s.months.push_back(m);
    // One row of amounts for each entry of months, at the same index, with one cell per extension.
    s.amounts.assign(s.months.size(), {});

    // 0 stands for no chosen extension; a number out of range is treated the same, and the section
    // is left out.
    s.numbersExtension =
        numbersExtension >= 1 && numbersExtension <= store::kExtensionCount ? numbersExtension : 0;
    NumberGroups byNumber;
    NumberGroups extensionNumbers;
    Totals privateCalls;
    const ReportRows& rows = data->rows;
    for (const ReportRows::Row& row : rows.calls.rows()) {
        ReportRows::addTo(s.totals, row);
        const bool hasAmount = !(row.nulls & columnBit(store::Betrag));
        // The chart needs date, extension and amount. A call lacking one of them is still in the
        // totals above and in the sums by kind and hour below.
        if (!(row.nulls & columnBit(store::Nst)) && !(row.nulls & columnBit(store::Datum)) &&
            row.nst >= 1 && row.nst <= store::kExtensionCount && hasAmount) {
            const QDate day = QDate::fromJulianDay(row.julianDay);
            const int month = (day.year() - from.year()) * 12 + day.month() - from.month();
            if (month >= 0 && month < int(s.months.size())) {
                std::int64_t& cell = s.amounts[size_t(month)][size_t(row.nst - 1)];
                if (__builtin_add_overflow(cell, row.amount, &cell))
                    cell = std::numeric_limits<std::int64_t>::max();
            }
        }
        const std::string_view number = rows.rowText(row, 2);
        ReportRows::addTo(s.byKind[size_t(callKind(number))], row);
        const std::string_view clock = rows.rowText(row, 0);
        // Takes the hour from one or two digits before the colon: "9:05" gives 9 and "14:30" gives
        // 14. Without a colon there, or with another character such as in "1x:30", the hour stays
        // -1. That and an hour like 25 count in withoutHour, so the hours and this count together
        // cover every row.
        const std::size_t colon = clock.find(':');
        int hour = -1;
        if (colon == 1 || colon == 2) {
            hour = 0;
            for (std::size_t i = 0; i < colon && hour >= 0; ++i)
                hour = clock[i] >= '0' && clock[i] <= '9' ? hour * 10 + (clock[i] - '0') : -1;
        }
        if (hour >= 0 && hour < 24)
            ReportRows::addTo(s.byHour[size_t(hour)], row);
        else
            ++s.withoutHour;
        const bool listedExtension = s.numbersExtension != 0 &&
                                     !(row.nulls & columnBit(store::Nst)) &&
                                     row.nst == s.numbersExtension;
        // Private calls are counted in the totals but never listed by their number or name.
        if (store::CallStore::isPrivate(row)) {
            // Summed apart so that the chosen extension's list can show them as one line without a
            // number.
            if (listedExtension)
                ReportRows::addTo(privateCalls, row);
            // Skips both number tables: what is not in them cannot appear in the top list or in
            // the extension's list.
            continue;
        }
        ReportRows::addTo(byNumber[number], row);
        if (listedExtension)
            ReportRows::addTo(extensionNumbers[number], row);
    }

    if (Status kept = addKeptMonths(databasePath, s); !kept)
        return Error{kept.error()};

    // The chosen extension's numbers, shown as the top list shows them; private calls as one
    // line. The list is short, so every number is turned into text.
    if (s.numbersExtension != 0) {
        // Summed again by what is printed: several numbers of one person in the phone book, or
        // numbers that look alike once shortened, become one line.
        QHash<QString, Totals> byLabel;
        for (const NumberGroups::Group& group : extensionNumbers.groups()) {
            const QString n = QString::fromUtf8(group.number);
            const QString name = book.shownName(n, s.shortenDigits);
            ReportRows::addTo(
                byLabel[name.isEmpty() ? store::shortenNumber(n, s.shortenDigits) : name],
                group.totals);
        }
        std::vector<StatisticsEntry> listed;
        for (auto it = byLabel.cbegin(); it != byLabel.cend(); ++it)
            listed.push_back(
                {it.key().isEmpty() ? QStringLiteral("(ohne Rufnummer)") : it.key(), it.value()});
        // Sorted in full, as the entries past the limit are needed as well for the sum of the
        // others.
        std::sort(listed.begin(), listed.end(), ranksBefore);
        // The entries past the limit go into one sum before resize drops them, so the lines of the
        // table still add up to all the extension's calls that were read.
        for (std::size_t i = kExtensionNumbers; i < listed.size(); ++i) {
            ReportRows::addTo(s.otherNumbers, listed[i].totals);
            ++s.otherNumberCount;
        }
        listed.resize(std::min<std::size_t>(listed.size(), kExtensionNumbers));
        // Added after the cut, so this line neither takes a place from a number nor falls away in
        // a long list.
        if (privateCalls.count > 0)
            listed.push_back({QStringLiteral("Privatgespräche (ohne Rufnummer)"), privateCalls});
        s.extensionNumbers = std::move(listed);
    }

    // Each number once under its label (the phone book's name, else the number as shown);
    // numbers that share a label are summed together. Without names or shortening every
    // number is its own label, and only the ten listed are turned into text.
    std::vector<StatisticsEntry> entries;
    const auto labelOf = [](const QString& label) {
        return label.isEmpty() ? QStringLiteral("(ohne Rufnummer)") : label;
    };
    // The short way, for when no two numbers can share a label. The groups are ranked by the same
    // rules as in ranksBefore, and labels are made just for a tie in amount and count.
    if (book.empty() && s.shortenDigits <= 0) {
        std::vector<NumberGroups::Group>& groups = byNumber.groups();
        const auto before = [&](const NumberGroups::Group& a, const NumberGroups::Group& b) {
            if (a.totals.amount != b.totals.amount)
                return a.totals.amount > b.totals.amount;
            if (a.totals.count != b.totals.count)
                return a.totals.count > b.totals.count;
            return labelOf(QString::fromUtf8(a.number)) < labelOf(QString::fromUtf8(b.number));
        };
        const std::size_t listed = std::min<std::size_t>(kTopEntries, groups.size());
        // Orders only the places that are listed. It moves the groups, after which byNumber can no
        // longer be looked up by number; nothing below does so.
        std::partial_sort(groups.begin(), groups.begin() + std::ptrdiff_t(listed), groups.end(),
                          before);
        for (std::size_t i = 0; i < listed; ++i)
            s.top.push_back({labelOf(QString::fromUtf8(groups[i].number)), groups[i].totals});
        return s;
    }
    // With names or shortening, labels must be merged before ranking: two numbers of one person
    // may each miss the list and yet belong in it together.
    QHash<QString, Totals> byLabel;
    for (const NumberGroups::Group& group : byNumber.groups()) {
        const QString number = QString::fromUtf8(group.number);
        const QString name = book.shownName(number, s.shortenDigits);
        ReportRows::addTo(
            byLabel[name.isEmpty() ? store::shortenNumber(number, s.shortenDigits) : name],
            group.totals);
    }
    for (auto it = byLabel.cbegin(); it != byLabel.cend(); ++it)
        entries.push_back({labelOf(it.key()), it.value()});
    const std::size_t listed = std::min<std::size_t>(kTopEntries, entries.size());
    std::partial_sort(entries.begin(), entries.begin() + std::ptrdiff_t(listed), entries.end(),
                      ranksBefore);
    entries.resize(listed);
    s.top = std::move(entries);
    return s;
}

namespace {

using TextPainter = std::function<void(const QRect&, const QString&, int)>;

// A table laid out as the top list: a bold heading row, a rule, then the rows.
template <std::size_t N>
int paintTable(QPainter& p, int y, const std::array<int, N>& columns,
               const std::array<QString, N>& headings,
               const std::vector<std::array<QString, N>>& rows, const TextPainter& text)
{
    // Each cell is drawn 60 twips in from both edges of its column, so neighbouring texts do not
    // touch. The first column holds the labels and is set left, the others right.
    const auto row = [&](int ry, const std::array<QString, N>& cells) {
        int x = kMargin;
        for (std::size_t c = 0; c < N; ++c) {
            text(QRect(x + 60, ry, columns[c] - 120, 240), cells[c],
                 c == 0 ? Qt::AlignLeft : Qt::AlignRight);
            x += columns[c];
        }
    };
    // The text function measures with the painter's current font, so the font has to be set before
    // the cells are drawn, here and before the rows.
    p.setFont(font(85, true));
    row(y, headings);
    y += 260;
    p.setPen(QPen(Qt::black, 10));
    p.drawLine(kMargin, y, kPageWidth - kMargin, y);
    y += 40;
    p.setFont(font(85));
    for (const auto& cells : rows) {
        row(y, cells);
        y += 250;
    }
    // The position below the last row, from which the caller goes on.
    return y;
}

// The second page: costs by kind of call, by hour of the day and by the chosen extension's
// dialled numbers.
void paintSections(QPainter& p, const Statistics& s, int y, const TextPainter& text)
{
    const int width = kPageWidth - 2 * kMargin;
    // Draws a heading in the current position and moves y on below it; y is captured by reference
    // and shared by all sections.
    const auto heading = [&](const QString& t) {
        p.setFont(font(100, true));
        text(QRect(kMargin, y, width, 300), t, Qt::AlignLeft);
        y += 380;
    };
    heading(QStringLiteral("Kosten nach Art der Verbindung"));
    std::vector<std::array<QString, 4>> kinds;
    // Uses the value of CallKind as the index, just as readStatistics does when filling byKind.
    // Kinds without calls are listed too.
    for (int k = 0; k < kCallKinds; ++k) {
        const Totals& t = s.byKind[size_t(k)];
        kinds.push_back({callKindName(CallKind(k)), t.countText(),
                         store::formatTotalDuration(t.seconds), t.amountText()});
    }
    // The widths add up to 9638, the space between the margins; the 200 added to the result is the
    // gap before the next section.
    y = paintTable<4>(p, y, {4600, 1500, 1800, 1738},
                      {QStringLiteral("Art"), QStringLiteral("Verbindungen"),
                       QStringLiteral("Dauer"), QStringLiteral("Betrag (€)")},
                      kinds, text) +
        200;

    // The hours in two columns side by side, 0 to 11 and 12 to 23.
    heading(QStringLiteral("Kosten nach Uhrzeit"));
    std::vector<std::array<QString, 6>> hours;
    // Pads to two digits: 9 gives "09–10 Uhr", 23 gives "23–24 Uhr".
    const auto hourLabel = [](int h) {
        return QStringLiteral("%1–%2 Uhr")
            .arg(h, 2, 10, QChar(u'0'))
            .arg(h + 1, 2, 10, QChar(u'0'));
    };
    // One row holds hour h and hour h + 12, so twelve rows show the whole day.
    for (int h = 0; h < 12; ++h) {
        const Totals& a = s.byHour[size_t(h)];
        const Totals& b = s.byHour[size_t(h + 12)];
        hours.push_back({hourLabel(h), a.countText(), a.amountText(), hourLabel(h + 12),
                         b.countText(), b.amountText()});
    }
    const QString calls = QStringLiteral("Verbindungen");
    const QString amount = QStringLiteral("Betrag (€)");
    y = paintTable<6>(
            p, y, {1606, 1500, 1500, 1606, 1500, 1526},
            {QStringLiteral("Stunde"), calls, amount, QStringLiteral("Stunde"), calls, amount},
            hours, text) +
        200;

    if (s.numbersExtension != 0) {
        heading(QStringLiteral("Kosten nach Rufnummer: Nebenstelle ") +
                s.extensionNames.label(s.numbersExtension));
        std::vector<std::array<QString, 5>> numbers;
        for (const StatisticsEntry& e : s.extensionNumbers)
            numbers.push_back({e.label, e.totals.countText(),
                               store::formatTotalDuration(e.totals.seconds), e.totals.unitsText(),
                               e.totals.amountText()});
        // The numbers beyond the limit in one closing line, below that of the private calls.
        if (s.otherNumberCount > 0)
            numbers.push_back(
                {common::plural(s.otherNumberCount, QStringLiteral("%1 weitere Rufnummer"),
                                QStringLiteral("%1 weitere Rufnummern"))
                     .arg(s.otherNumberCount),
                 s.otherNumbers.countText(), store::formatTotalDuration(s.otherNumbers.seconds),
                 s.otherNumbers.unitsText(), s.otherNumbers.amountText()});
        // The table keeps its headings and says in the first column that there is nothing to list.
        if (numbers.empty())
            numbers.push_back(
                {QStringLiteral("Keine Verbindungen im gewählten Zeitraum."), {}, {}, {}, {}});
        y = paintTable<5>(p, y, {3800, 1500, 1500, 1300, 1538},
                          {QStringLiteral("Rufnummer / Name"), calls, QStringLiteral("Dauer"),
                           QStringLiteral("Einheiten"), amount},
                          numbers, text) +
            200;
    }

    p.setFont(font(80));
    std::vector<QString> notes;
    if (s.withoutHour > 0)
        notes.push_back(common::plural(s.withoutHour,
                                       QStringLiteral("%1 Verbindung ohne lesbare Uhrzeit fehlt "
                                                      "in den Stunden."),
                                       QStringLiteral("%1 Verbindungen ohne lesbare Uhrzeit "
                                                      "fehlen in den Stunden."))
                            .arg(s.withoutHour));
    if (s.shortenDigits > 0 && s.numbersExtension != 0)
        notes.push_back(store::shortenedNote(s.shortenDigits));
    // Only the note on these sections is repeated; the first page prints all of the kept notes.
    for (const QString& k : s.keptNotes)
        if (k.startsWith(QStringLiteral("Die Abschnitte")))
            notes.push_back(k);
    for (const QString& note : notes) {
        text(QRect(kMargin, y, width, 240), QStringLiteral("* ") + note, Qt::AlignLeft);
        y += 260;
    }
}

} // namespace

// Draws one page in twips: title, period and overall total at the top, the print date and page
// number at the bottom. Between them page 0 has the chart, the top list and the notes, another
// page the sections. The painter must already be scaled to twips; its state is saved and restored,
// so each page starts from the same one.
void paintStatisticsPage(QPainter& p, const Statistics& s, int page)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const int left = kMargin;
    const int right = kPageWidth - kMargin;
    const int width = right - left;
    int y = kMargin;
    // Draws on one line, centred in height, and shortens what is too wide with an ellipsis. The
    // width is measured with the font set at the moment of the call.
    const auto text = [&](const QRect& r, const QString& t, int flags = Qt::AlignLeft) {
        p.drawText(r, flags | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(t, Qt::ElideRight, r.width()));
    };

    p.setPen(Qt::black);
    p.setFont(font(140, true));
    text(QRect(left, y, width, 420), QStringLiteral("Statistik der Verbindungen"));
    y += 480;
    p.setFont(font(90));
    text(QRect(left, y, width, 260),
         QStringLiteral("Zeitraum: %1 bis %2")
             .arg(store::convert::formatLongDate(s.from), store::convert::formatLongDate(s.to)));
    text(QRect(left, y, width, 260), QStringLiteral("Datenbank: ") + s.database, Qt::AlignRight);
    y += 280;
    p.setFont(font(90, true));
    text(QRect(left, y, width, 260),
         QStringLiteral("Gesamt: ") +
             store::totalsText(s.totals, store::TotalsWording().inCurrency(QStringLiteral(" €"))));
    y += 420;

    if (page == 0) {
        // The chart: stacked bars per month, a euro axis on the left, the legend on the right.
        p.setFont(font(100, true));
        text(QRect(left, y, width, 300), QStringLiteral("Betrag je Nebenstelle und Monat"));
        y += 360;
        const int legendWidth = 2600;
        const int axisWidth = 1000;
        // The space for the bars is what the axis labels, the legend and a gap leave of the width:
        // 9638 - 1000 - 2600 - 200 = 5838.
        const QRect plot(left + axisWidth, y + 100, width - axisWidth - legendWidth - 200, 5200);
        std::int64_t highest = 0;
        // The tallest stack decides the scale. Amounts of zero or below are passed over here as in
        // the drawing of the bars, so the sum matches the height drawn.
        for (const auto& month : s.amounts) {
            std::int64_t sum = 0;
            for (std::int64_t a : month)
                if (a > 0 && __builtin_add_overflow(sum, a, &sum))
                    sum = std::numeric_limits<std::int64_t>::max();
            highest = std::max(highest, sum);
        }
        const std::int64_t step = axisStep(highest);
        // Rounds up to whole steps: 123456 with a step of 50000 gives 3, so the axis ends at
        // 150000. At least one step is kept, or top would be 0 and yOf would divide by it.
        const std::int64_t steps = std::max<std::int64_t>(1, (highest + step - 1) / step);
        const double top = double(step) * double(steps);
        // Painter coordinates grow downwards: 0 lies on the plot's lower edge and top a full plot
        // height above it.
        const auto yOf = [&](double amount) {
            return plot.bottom() - int(std::lround(amount / top * plot.height()));
        };
        p.setFont(font(80));
        // The lines are drawn first so that the bars cover them; the one at 0 is black as the
        // base.
        for (std::int64_t i = 0; i <= steps; ++i) {
            const int gy = yOf(double(i * step));
            p.setPen(QPen(i == 0 ? Qt::black : QColor(200, 200, 200), 10));
            p.drawLine(plot.left(), gy, plot.right(), gy);
            p.setPen(Qt::black);
            text(QRect(left, gy - 130, axisWidth - 80, 260), euro(i * step), Qt::AlignRight);
        }
        p.setPen(QPen(Qt::black, 10));
        p.drawLine(plot.left(), plot.top(), plot.left(), plot.bottom());
        const int months = std::max<int>(1, int(s.months.size()));
        // Twelve months share 5838 twips in slots of 486.5. A bar takes 60 percent of that, 291,
        // and with 900 twips reckoned for a label every second month gets one.
        const double slot = double(plot.width()) / months;
        const int barWidth = std::max(20, int(slot * 0.6));
        // Month labels only as often as they fit.
        const int labelEvery = std::max(1, int(std::ceil(900.0 / slot)));
        for (int m = 0; m < int(s.months.size()); ++m) {
            const int x = plot.left() + int(slot * m + (slot - barWidth) / 2);
            // The sum of the amounts already stacked in this month. Each piece runs from the old
            // sum to the new one, and both ends go through yOf, so rounding leaves no gap between
            // the pieces.
            double base = 0;
            for (int e = 0; e < store::kExtensionCount; ++e) {
                const std::int64_t a = s.amounts[size_t(m)][size_t(e)];
                if (a <= 0)
                    continue;
                const int y0 = yOf(base);
                base += double(a);
                const int y1 = yOf(base);
                // At least one twip high, so that even a very small amount leaves a trace.
                p.fillRect(QRect(x, y1, barWidth, std::max(1, y0 - y1)), kColours[e]);
            }
            if (m % labelEvery == 0) {
                p.setPen(Qt::black);
                // Centred on the slot and wider than it may be, which the skipped labels make room
                // for.
                text(QRect(int(plot.left() + slot * m + slot / 2) - 600, plot.bottom() + 40, 1200,
                           260),
                     monthLabel(s.months[size_t(m)]), Qt::AlignHCenter);
            }
        }
        // The legend: every extension that has an amount in the period, with its name.
        int ly = plot.top();
        const int lx = plot.right() + 250;
        p.setFont(font(80, true));
        text(QRect(lx, ly, legendWidth, 260), QStringLiteral("Nebenstellen"));
        ly += 300;
        p.setFont(font(80));
        // Goes by the same test as the bars, so a colour is in the legend exactly when it is in
        // the chart. The index e counts from 0, the extensions from 1.
        for (int e = 0; e < store::kExtensionCount; ++e) {
            bool used = false;
            for (const auto& month : s.amounts)
                used = used || month[size_t(e)] > 0;
            if (!used)
                continue;
            p.fillRect(QRect(lx, ly + 50, 180, 160), kColours[e]);
            p.setPen(Qt::black);
            text(QRect(lx + 260, ly, legendWidth - 260, 260), s.extensionNames.label(e + 1));
            ly += 280;
        }
        y = plot.bottom() + 500;

        // The ten highest amounts.
        p.setFont(font(100, true));
        text(QRect(left, y, width, 300),
             QStringLiteral("Die %1 höchsten Beträge nach Rufnummer oder Name").arg(kTopEntries));
        y += 380;
        // The widths add up to 9638, as far as the rule below the headings reaches.
        const int columns[5] = {500, 4600, 1500, 1500, 1538};
        const QString headings[5] = {QStringLiteral("Nr."), QStringLiteral("Rufnummer / Name"),
                                     QStringLiteral("Verbindungen"), QStringLiteral("Einheiten"),
                                     QStringLiteral("Betrag (€)")};
        // Takes exactly five cells, matching the columns. Here the second column holds the text
        // set left; the place number before it is set right like the figures.
        const auto row = [&](int ry, const QString(&cells)[5]) {
            int x = left;
            for (int c = 0; c < 5; ++c) {
                text(QRect(x + 60, ry, columns[c] - 120, 240), cells[c],
                     c == 1 ? Qt::AlignLeft : Qt::AlignRight);
                x += columns[c];
            }
        };
        p.setFont(font(85, true));
        row(y, headings);
        y += 260;
        p.setPen(QPen(Qt::black, 10));
        p.drawLine(left, y, right, y);
        y += 40;
        p.setFont(font(85));
        if (s.top.empty()) {
            text(QRect(left + 60, y, width, 240),
                 QStringLiteral("Im gewählten Zeitraum gibt es keine Verbindungen."));
            y += 260;
        }
        for (size_t i = 0; i < s.top.size(); ++i, y += 250) {
            const Totals& t = s.top[i].totals;
            const QString cells[5] = {QString::number(i + 1), s.top[i].label, t.countText(),
                                      t.unitsText(), t.amountText()};
            row(y, cells);
        }
        y += 200;

        // What the reader of the figures must know.
        p.setFont(font(80));
        std::vector<QString> notes;
        if (s.shortenDigits > 0)
            notes.push_back(store::shortenedNote(s.shortenDigits));
        // Needed only when names could have been looked up at all.
        if (s.shortenDigits > 0 && s.phoneBookNames)
            notes.push_back(store::shortenedNamesNote());
        if (s.unreadable > 0)
            notes.push_back(
                common::plural(s.unreadable,
                               QStringLiteral("%1 nicht lesbare Zeile der Tabelle fehlt "
                                              "in dieser Statistik."),
                               QStringLiteral("%1 nicht lesbare Zeilen der Tabelle fehlen "
                                              "in dieser Statistik."))
                    .arg(s.unreadable));
        if (s.computedAmounts > 0)
            notes.push_back(store::computedChargesNote(s.computedAmounts));
        if (!s.namesProblem.isEmpty())
            notes.push_back(QStringLiteral("Die Namen fehlen: ") + s.namesProblem);
        notes.insert(notes.end(), s.keptNotes.begin(), s.keptNotes.end());
        if (s.totals.overflowed())
            notes.push_back(
                QStringLiteral("Eine Summe ist zu groß für eine Zahl; statt ihrer steht "
                               "„Überlauf“."));
        for (const QString& note : notes) {
            text(QRect(left, y, width, 240), QStringLiteral("* ") + note);
            y += 260;
        }

    } else {
        paintSections(p, s, y, text);
    }

    // Placed from the bottom of the page, not from y, so the footer stays put whatever is above
    // it. Date and page number share one rectangle, set left and right.
    p.setFont(font(80));
    text(QRect(left, kPageHeight - kMargin - 260, width, 260),
         QStringLiteral("Gedruckt am ") + store::convert::formatLongDate(s.printDate));
    text(QRect(left, kPageHeight - kMargin - 260, width, 260),
         QStringLiteral("Seite %1 von %2").arg(page + 1).arg(kStatisticsPages), Qt::AlignRight);
    p.restore();
}

// Writes all pages to an output file and commits it at the end. Each failure on the way returns
// before the commit.
Status writeStatisticsPdf(const Statistics& statistics, const QString& path)
{
    common::OutputFile file(path);
    if (Status s = file.open(); !s)
        return s;
    {
        // The inner block ends the life of painter and writer before the commit, so neither still
        // uses the file's device by then.
        QPdfWriter writer(&file.device());
        writer.setPageSize(QPageSize(QPageSize::A4));
        // The pages keep their own margin, kMargin; the writer must not add another, or its width
        // would no longer stand for the full paper width.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(600);
        writer.setTitle(QStringLiteral("Statistik der Verbindungen"));
        writer.setCreator(QStringLiteral("Orvan 308 VUV"));
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
        QPainter painter;
        if (!painter.begin(&writer))
            return Error{
                QStringLiteral("Die PDF-Datei „%1“ kann nicht geschrieben werden.").arg(path)};
        // From twips to the writer's dots: at 600 dots to the inch this is about 600 / 1440, or
        // 0.417. One factor serves both directions, as the page has the proportions of A4.
        const double scale = double(writer.width()) / kPageWidth;
        painter.scale(scale, scale);
        for (int page = 0; page < kStatisticsPages; ++page) {
            // Beginning to paint already opens the first page; a new one is asked for only from
            // the second on.
            if (page > 0 && !writer.newPage())
                return Error{
                    QStringLiteral("Die PDF-Datei „%1“ kann nicht geschrieben werden.").arg(path)};
            paintStatisticsPage(painter, statistics, page);
        }
        // Ending the painter completes the document, so a failure here counts as a failed file
        // too.
        if (!painter.end())
            return Error{
                QStringLiteral("Die PDF-Datei „%1“ kann nicht geschrieben werden.").arg(path)};
    }
    if (Status s = file.commit(); !s)
        return Error{QStringLiteral("Die PDF-Datei „%1“ kann nicht geschrieben werden: %2")
                         .arg(path, s.error())};
    return {};
}

} // namespace orvan::reports
