#include "reports/core/ReportDocument.h"

#include "common/OutputFile.h"
#include "store/CallTable.h"
#include "store/Convert.h"
#include "store/DataControl.h"

#include <QFileInfo>
#include <QFont>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <limits>
#include <thread>

namespace orvan::reports {

namespace {

// Page geometry in twips: A4 portrait with 20 mm margins.
constexpr int kPageWidth = 11906;
constexpr int kPageHeight = 16838;
constexpr int kMargin = 1134;
constexpr int kTitleHeight = 480;
constexpr int kHeaderLineHeight = 280;
constexpr int kHeadingHeight = 380;
constexpr int kFooterLineHeight = 260;
constexpr int kCellPadding = 100;

constexpr std::uint8_t bit(store::CallColumn c)
{
    return std::uint8_t(1u << c);
}

QFont reportFont(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// "h:mm:ss" as the exchange writes it; hours may have more digits.
std::optional<std::int32_t> parseDuration(std::string_view text)
{
    const size_t first = text.find(':');
    if (first == std::string_view::npos || first == 0 || first > 4 || text.size() != first + 6 ||
        text[first + 3] != ':')
        return std::nullopt;
    std::int32_t parts[3] = {0, 0, 0};
    const std::string_view pieces[3] = {text.substr(0, first), text.substr(first + 1, 2),
                                        text.substr(first + 4, 2)};
    for (int i = 0; i < 3; ++i)
        for (char c : pieces[i]) {
            if (c < '0' || c > '9')
                return std::nullopt;
            parts[i] = parts[i] * 10 + (c - '0');
        }
    if (parts[1] > 59 || parts[2] > 59)
        return std::nullopt;
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

std::vector<FormulaField> formulaFields(const store::Recordset& set)
{
    std::vector<FormulaField> fields;
    for (int i = 0; i < set.fieldCount(); ++i) {
        const auto& f = set.field(i);
        FormulaField ff;
        ff.name = f.Name;
        switch (f.Type) {
        case engine::FieldType::DateTime:
            ff.kind = FormulaField::Kind::Date;
            break;
        case engine::FieldType::Integer16:
            ff.kind = FormulaField::Kind::Number;
            break;
        case engine::FieldType::Currency:
            ff.kind = FormulaField::Kind::Number;
            ff.currency = true;
            break;
        case engine::FieldType::Text:
            ff.kind = FormulaField::Kind::Text;
            break;
        }
        fields.push_back(ff);
    }
    return fields;
}

} // namespace

QString formatDuration(std::int64_t seconds)
{
    const bool negative = seconds < 0;
    const std::int64_t s = negative ? -seconds : seconds;
    return (negative ? QStringLiteral("-") : QString()) +
           QStringLiteral("%1:%2:%3")
               .arg(s / 3600, 2, 10, QLatin1Char('0'))
               .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
               .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QSizeF ReportDocument::pageSizeTwips()
{
    return QSizeF(kPageWidth, kPageHeight);
}

Result<std::shared_ptr<const ReportDocument>> ReportDocument::build(const ReportJob& job)
{
    auto def = ReportDefinition::load(job.definitionPath);
    if (!def)
        return Error{def.error()};
    auto doc = std::make_shared<ReportDocument>();
    doc->m_def = std::move(def).value();
    doc->m_printDate = job.printDate;
    doc->m_database = QFileInfo(job.databasePath).fileName();
    doc->m_databasePath = job.databasePath;

    store::DataControl data;
    data.DatabaseName = job.databasePath;
    data.RecordSource = doc->m_def.table;
    data.ReadOnly = true;
    if (Status s = data.Refresh(); !s)
        return Error{QStringLiteral("Die Datendatei „%1“ kann nicht gelesen werden: %2")
                         .arg(job.databasePath, s.error())};
    auto set = data.recordset();
    if (!set)
        return Error{set.error()};
    const std::vector<FormulaField> fields = formulaFields(**set);
    auto formula = Formula::parse(job.selectionFormula, doc->m_def.table, fields);
    if (!formula)
        return Error{formula.error()};

    const int datum = (*set)->fieldIndex(store::callFields()[store::Datum].Name);
    const auto from = datum >= 0 ? formula->lowerBound(datum) : std::nullopt;
    const auto to = datum >= 0 ? formula->upperBound(datum) : std::nullopt;
    if (from && to)
        doc->m_period =
            convert::formatLongDate(*from) + QStringLiteral(" bis ") + convert::formatLongDate(*to);
    else if (from)
        doc->m_period = QStringLiteral("ab ") + convert::formatLongDate(*from);
    else if (to)
        doc->m_period = QStringLiteral("bis ") + convert::formatLongDate(*to);
    else
        doc->m_period = QStringLiteral("alle Verbindungen");

    if (Status s = doc->readAll(job, data, *formula); !s)
        return Error{s.error()};
    data.close();
    doc->arrange();
    doc->paginate();
    return std::shared_ptr<const ReportDocument>(std::move(doc));
}

std::string_view ReportDocument::rowText(const Row& row, int part) const
{
    std::uint32_t offset = row.textOffset;
    for (int i = 0; i < part; ++i)
        offset += row.textLength[i];
    return std::string_view(m_text.constData() + offset, row.textLength[part]);
}

Status ReportDocument::read(const Formula& formula, store::Recordset& set,
                            const QString& databasePath, Part& into) const
{
    // The call columns the report shows, sorts or groups by; the formula's are read first.
    std::uint8_t needed = 0;
    for (const ColumnDef& c : m_def.columns)
        if (c.field)
            needed |= bit(*c.field);
    for (store::CallColumn c : m_def.sort)
        needed |= bit(c);
    if (m_def.group)
        needed |= bit(*m_def.group);
    std::array<int, store::CallColumnCount> index{};
    std::vector<int> rest;
    for (int c = 0; c < store::CallColumnCount; ++c) {
        const bool wanted = needed & bit(store::CallColumn(c));
        index[size_t(c)] = set.fieldIndex(store::callFields()[size_t(c)].Name);
        if (wanted && index[size_t(c)] < 0)
            return Error{QStringLiteral("Die Tabelle „%1“ in „%2“ hat keine Spalte „%3“.")
                             .arg(m_def.table, databasePath, store::callFields()[size_t(c)].Name)};
        const auto& fc = formula.columns();
        if (wanted && std::find(fc.begin(), fc.end(), index[size_t(c)]) == fc.end())
            rest.push_back(index[size_t(c)]);
    }

    const auto failed = [&](const QString& why) {
        return Error{QStringLiteral("Die Datendatei „%1“ kann nicht gelesen werden: %2")
                         .arg(databasePath, why)};
    };
    std::vector<store::FieldValue> values(size_t(set.fieldCount()));
    const auto fetch = [&](int i) -> Status {
        auto v = set.value(i);
        if (!v)
            return Error{v.error()};
        values[size_t(i)] = *v;
        return {};
    };
    const store::CallColumn textColumns[3] = {store::Uhrzeit, store::Dauer, store::Rufnummer};
    if (Status s = set.MoveFirst(); !s)
        return failed(s.error());
    while (!set.Eof()) {
        for (int i : formula.columns())
            if (Status s = fetch(i); !s)
                return failed(s.error());
        if (formula.matches(values)) {
            for (int i : rest)
                if (Status s = fetch(i); !s)
                    return failed(s.error());
            Row row{};
            const auto value = [&](store::CallColumn c) -> const store::FieldValue* {
                if (!(needed & bit(c)))
                    return nullptr;
                const store::FieldValue& v = values[size_t(index[size_t(c)])];
                return v.isNull() ? nullptr : &v;
            };
            const auto number = [&](store::CallColumn c, auto& out) {
                if (const store::FieldValue* v = value(c))
                    out = std::remove_reference_t<decltype(out)>(v->number);
                else
                    row.nulls |= bit(c);
            };
            number(store::Datum, row.julianDay);
            number(store::Nst, row.nst);
            number(store::Einheiten, row.units);
            number(store::Betrag, row.amount);
            if (const store::FieldValue* v = value(store::Dauer)) {
                const auto seconds = parseDuration(v->text);
                if (!seconds)
                    return failed(
                        QStringLiteral("Zeile %1: die Dauer „%2“ ist keine Zeit hh:mm:ss.")
                            .arg(set.rowNumber())
                            .arg(QString::fromUtf8(v->text.data(), qsizetype(v->text.size()))));
                row.seconds = *seconds;
            }
            if (!m_def.details) {
                // Only the totals are shown: add the row to its group and keep nothing of it.
                const bool keyNull = m_def.group && (row.nulls & bit(*m_def.group));
                const std::int64_t k = m_def.group && !keyNull ? key(row, *m_def.group) : 0;
                addTo(into.summary[{keyNull, k}], row);
            } else {
                row.textOffset = std::uint32_t(into.text.size());
                for (int t = 0; t < 3; ++t) {
                    const store::FieldValue* v = value(textColumns[t]);
                    if (!v) {
                        row.nulls |= bit(textColumns[t]);
                        continue;
                    }
                    const std::string_view text = v->text.substr(0, 255);
                    row.textLength[t] = std::uint8_t(text.size());
                    into.text.append(text.data(), qsizetype(text.size()));
                }
                if (into.rows.size() >= std::numeric_limits<std::uint32_t>::max() - 1 ||
                    std::size_t(into.text.size()) >
                        std::numeric_limits<std::uint32_t>::max() - 1024)
                    return failed(
                        QStringLiteral("Die Tabelle hat zu viele Zeilen für einen Bericht."));
                into.rows.push_back(row);
            }
        }
        if (Status s = set.MoveNext(); !s)
            return failed(s.error());
    }
    set.finish();
    return {};
}

Status ReportDocument::readAll(const ReportJob& job, store::DataControl& data,
                               const Formula& formula)
{
    auto set = data.recordset();
    if (!set)
        return Error{set.error()};
    // A large table that is only appended to is read in parts side by side, each through its
    // own read-only connection; the parts are joined in table order, so the result is the same.
    int readers = job.readers;
    std::optional<std::pair<qint64, qint64>> rowids;
    if (readers != 1)
        if (auto gapless = data.gaplessRowids(); gapless && *gapless)
            rowids = **gapless;
    const qint64 rows = rowids ? rowids->second - rowids->first + 1 : 0;
    if (readers <= 0)
        readers = rows >= 200000 ? std::clamp(QThread::idealThreadCount(), 1, 8) : 1;
    if (!rowids || rows < readers)
        readers = 1;
    std::vector<Part> parts(static_cast<size_t>(readers));
    if (readers == 1) {
        if (Status s = read(formula, **set, job.databasePath, parts[0]); !s)
            return s;
        join(parts);
        return {};
    }

    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        const qint64 first = rowids->first + rows * r / readers;
        const qint64 last = rowids->first + rows * (r + 1) / readers - 1;
        threads.emplace_back([this, &job, &parts, r, first, last, base = first - rowids->first] {
            Part& part = parts[size_t(r)];
            store::DataControl own;
            own.DatabaseName = job.databasePath;
            own.RecordSource = m_def.table;
            own.ReadOnly = true;
            own.Range = store::RowRange{first, last, base};
            Status s = own.Refresh();
            auto set = s ? own.recordset() : Result<store::Recordset*>(Error{s.error()});
            if (!set) {
                part.error = set.error();
                return;
            }
            auto formula = Formula::parse(job.selectionFormula, m_def.table, formulaFields(**set));
            if (!formula) {
                part.error = formula.error();
                return;
            }
            if (Status read = this->read(*formula, **set, job.databasePath, part); !read)
                part.error = read.error();
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const Part& part : parts)
        if (!part.error.isEmpty())
            return Error{part.error};
    join(parts);
    return {};
}

void ReportDocument::join(std::vector<Part>& parts)
{
    if (parts.size() == 1) {
        m_rows = std::move(parts[0].rows);
        m_text = std::move(parts[0].text);
        m_summary = std::move(parts[0].summary);
        return;
    }
    size_t rowCount = 0;
    qsizetype textSize = 0;
    for (const Part& part : parts) {
        rowCount += part.rows.size();
        textSize += part.text.size();
    }
    m_rows.reserve(rowCount);
    m_text.reserve(textSize);
    for (Part& part : parts) {
        const auto offset = std::uint32_t(m_text.size());
        for (Row row : part.rows) {
            row.textOffset += offset;
            m_rows.push_back(row);
        }
        m_text.append(part.text);
        for (const auto& [key, totals] : part.summary) {
            Totals& sum = m_summary[key];
            sum.count += totals.count;
            sum.seconds += totals.seconds;
            sum.units += totals.units;
            sum.amount += totals.amount;
        }
        part = Part();
    }
}

std::int64_t ReportDocument::key(const Row& row, store::CallColumn column) const
{
    switch (column) {
    case store::Datum:
        return row.julianDay;
    case store::Nst:
        return row.nst;
    case store::Einheiten:
        return row.units;
    case store::Betrag:
        return row.amount;
    case store::Dauer:
        return row.seconds;
    default:
        return 0;
    }
}

void ReportDocument::addTo(Totals& t, const Row& r)
{
    ++t.count;
    t.seconds += r.seconds;
    t.units += r.units;
    t.amount += r.amount;
}

bool ReportDocument::sortPacked(const std::vector<store::CallColumn>& order)
{
    // Each order field becomes a bit field of one 64-bit key: an empty-value bit (set sorts
    // last), then the value less the field's smallest. Texts other than hh:mm do not pack.
    const size_t n = m_rows.size();
    std::vector<std::uint64_t> keys(n, 0);
    int used = 0;
    std::vector<std::int64_t> values(n);
    for (store::CallColumn c : order) {
        if (c == store::Rufnummer)
            return false;
        std::int64_t lo = std::numeric_limits<std::int64_t>::max(),
                     hi = std::numeric_limits<std::int64_t>::min();
        for (size_t i = 0; i < n; ++i) {
            const Row& r = m_rows[i];
            if (r.nulls & bit(c))
                continue;
            std::int64_t v = 0;
            if (c == store::Uhrzeit) {
                const std::string_view t = rowText(r, 0);
                if (t.size() != 5 || t[2] != ':' ||
                    !std::isdigit(static_cast<unsigned char>(t[0])) ||
                    !std::isdigit(static_cast<unsigned char>(t[1])) ||
                    !std::isdigit(static_cast<unsigned char>(t[3])) ||
                    !std::isdigit(static_cast<unsigned char>(t[4])))
                    return false;
                v = ((t[0] - '0') * 10 + (t[1] - '0')) * 60 + (t[3] - '0') * 10 + (t[4] - '0');
            } else {
                v = key(r, c);
            }
            values[i] = v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        const std::uint64_t span = lo <= hi ? std::uint64_t(hi) - std::uint64_t(lo) : 0;
        const int bits = int(std::bit_width(span)) + 1;
        if (used + bits > 64)
            return false;
        used += bits;
        for (size_t i = 0; i < n; ++i) {
            const bool isNull = m_rows[i].nulls & bit(c);
            const std::uint64_t field = isNull ? (std::uint64_t(1) << (bits - 1))
                                               : std::uint64_t(values[i]) - std::uint64_t(lo);
            keys[i] = bits == 64 ? field : (keys[i] << bits) | field;
        }
    }
    // LSD radix sort on the used bits, 11 at a time; being stable, it keeps the table's
    // order among equal keys.
    m_order.resize(n);
    for (size_t i = 0; i < n; ++i)
        m_order[i] = std::uint32_t(i);
    std::vector<std::uint32_t> next(n);
    std::vector<std::uint64_t> nextKeys(n);
    constexpr int kDigit = 11;
    for (int shift = 0; shift < used; shift += kDigit) {
        std::vector<std::uint32_t> count((1u << kDigit) + 1, 0);
        for (size_t i = 0; i < n; ++i)
            ++count[((keys[i] >> shift) & ((1u << kDigit) - 1)) + 1];
        for (size_t d = 1; d < count.size(); ++d)
            count[d] += count[d - 1];
        for (size_t i = 0; i < n; ++i) {
            const std::uint32_t at = count[(keys[i] >> shift) & ((1u << kDigit) - 1)]++;
            next[at] = m_order[i];
            nextKeys[at] = keys[i];
        }
        m_order.swap(next);
        keys.swap(nextKeys);
    }
    return true;
}

void ReportDocument::arrange()
{
    // Rows in group order (empty group values last), then by the sort fields; rows that
    // compare equal keep the table's order.
    std::vector<store::CallColumn> order;
    if (m_def.group)
        order.push_back(*m_def.group);
    order.insert(order.end(), m_def.sort.begin(), m_def.sort.end());
    const auto less = [&](const Row& a, const Row& b) {
        for (store::CallColumn c : order) {
            const bool an = a.nulls & bit(c), bn = b.nulls & bit(c);
            if (an != bn)
                return bn; // an empty value sorts last
            if (an)
                continue;
            if (c == store::Uhrzeit || c == store::Rufnummer) {
                const int part = c == store::Uhrzeit ? 0 : 2;
                const int cmp = rowText(a, part).compare(rowText(b, part));
                if (cmp != 0)
                    return cmp < 0;
            } else {
                const std::int64_t ka = key(a, c), kb = key(b, c);
                if (ka != kb)
                    return ka < kb;
            }
        }
        return false;
    };
    if (order.empty() || !sortPacked(order)) {
        m_order.resize(m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i)
            m_order[i] = std::uint32_t(i);
        if (!order.empty())
            std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return less(m_rows[a], m_rows[b]);
            });
    }

    m_groups.clear();
    for (std::uint32_t i = 0; i < m_order.size(); ++i) {
        const Row& r = m_rows[m_order[i]];
        addTo(m_total, r);
        if (!m_def.group) {
            if (m_groups.empty())
                m_groups.push_back(Group{});
        } else {
            const bool isNull = r.nulls & bit(*m_def.group);
            const std::int64_t k = isNull ? 0 : key(r, *m_def.group);
            if (m_groups.empty() || m_groups.back().keyNull != isNull || m_groups.back().key != k)
                m_groups.push_back(Group{k, isNull, i, 0, {}});
        }
        ++m_groups.back().rowCount;
        addTo(m_groups.back().totals, r);
    }
    // Totals only: the groups come from the summary, in key order with empty keys last.
    for (const auto& [k, totals] : m_summary) {
        m_groups.push_back(Group{k.second, k.first, 0, std::uint32_t(totals.count), totals});
        m_total.count += totals.count;
        m_total.seconds += totals.seconds;
        m_total.units += totals.units;
        m_total.amount += totals.amount;
    }
    m_summary.clear();
    if (m_def.groupValues) {
        for (int v = m_def.groupValues->first; v <= m_def.groupValues->second; ++v)
            if (std::none_of(m_groups.begin(), m_groups.end(),
                             [&](const Group& g) { return !g.keyNull && g.key == v; }))
                m_groups.push_back(Group{v, false, 0, 0, {}});
        std::stable_sort(m_groups.begin(), m_groups.end(), [](const Group& a, const Group& b) {
            return a.keyNull != b.keyNull ? b.keyNull : a.key < b.key;
        });
    }

    m_lines.clear();
    for (std::uint32_t g = 0; g < m_groups.size(); ++g) {
        const Group& group = m_groups[g];
        if (m_def.groupHeader)
            m_lines.push_back({LineKind::GroupHeader, g});
        if (m_def.details)
            for (std::uint32_t r = 0; r < group.rowCount; ++r)
                m_lines.push_back({LineKind::Detail, m_order[group.firstRow + r]});
        if (m_def.groupFooter)
            m_lines.push_back({LineKind::GroupFooter, g});
        if (m_def.group && m_def.details && g + 1 < m_groups.size())
            m_lines.push_back({LineKind::Gap, g});
    }
    if (m_total.count == 0 && !m_def.emptyText.isEmpty() && !m_def.groupValues)
        m_lines.push_back({LineKind::Empty, 0});
    if (m_def.grandTotal)
        m_lines.push_back({LineKind::GrandTotal, 0});
}

int ReportDocument::lineHeight(LineKind kind)
{
    switch (kind) {
    case LineKind::GroupHeader:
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
    }
    return 240;
}

int ReportDocument::bodyTop() const
{
    return kMargin + kTitleHeight + int(m_def.header.size()) * kHeaderLineHeight + 120 +
           kHeadingHeight;
}

int ReportDocument::bodyBottom() const
{
    return kPageHeight - kMargin - int(m_def.footer.size()) * kFooterLineHeight - 120;
}

void ReportDocument::paginate()
{
    // Breaks by counting heights; a group heading never stays alone at the foot of a page.
    m_pageStarts.assign(1, 0);
    const int room = bodyBottom() - bodyTop();
    int used = 0;
    for (std::uint32_t i = 0; i < m_lines.size(); ++i) {
        const LineKind kind = m_lines[i].kind;
        int needed = lineHeight(kind);
        if (kind == LineKind::GroupHeader && i + 1 < m_lines.size())
            needed += lineHeight(m_lines[i + 1].kind);
        if (used > 0 && used + needed > room && kind != LineKind::Gap) {
            m_pageStarts.push_back(i);
            used = 0;
        }
        used += lineHeight(kind);
    }
}

QString ReportDocument::cellText(const Row& row, store::CallColumn column) const
{
    if (row.nulls & bit(column))
        return {};
    switch (column) {
    case store::Datum:
        return convert::formatLongDate(QDate::fromJulianDay(row.julianDay));
    case store::Uhrzeit:
        return QString::fromUtf8(rowText(row, 0));
    case store::Dauer:
        return QString::fromUtf8(rowText(row, 1));
    case store::Nst:
        return QString::number(row.nst);
    case store::Rufnummer:
        return QString::fromUtf8(rowText(row, 2));
    case store::Einheiten:
        return QString::number(row.units);
    case store::Betrag:
        return convert::formatAmount(row.amount);
    default:
        return {};
    }
}

QString ReportDocument::totalText(const Totals& totals, const ColumnDef& column) const
{
    switch (column.total) {
    case ColumnDef::Total::None:
        return {};
    case ColumnDef::Total::Count:
        return QString::number(totals.count);
    case ColumnDef::Total::Sum:
        if (column.field == store::Dauer)
            return formatDuration(totals.seconds);
        if (column.field == store::Betrag)
            return convert::formatAmount(totals.amount);
        return QString::number(totals.units);
    }
    return {};
}

QString ReportDocument::groupName(const Group& group) const
{
    if (group.keyNull)
        return QStringLiteral("ohne Angabe");
    if (m_def.group == store::Datum)
        return convert::formatLongDate(QDate::fromJulianDay(group.key));
    return QString::number(group.key);
}

QString ReportDocument::expand(QString text, int page, const Group* group) const
{
    text.replace(QStringLiteral("{Titel}"), m_def.title);
    text.replace(QStringLiteral("{Zeitraum}"), m_period);
    text.replace(QStringLiteral("{Datenbank}"), m_database);
    text.replace(QStringLiteral("{Seite}"), QString::number(page + 1));
    text.replace(QStringLiteral("{Seiten}"), QString::number(pageCount()));
    text.replace(QStringLiteral("{Druckdatum}"), convert::formatLongDate(m_printDate));
    if (group)
        text.replace(QStringLiteral("{Gruppe}"), groupName(*group));
    return text;
}

void ReportDocument::paintPage(QPainter& p, int page) const
{
    if (page < 0 || page >= pageCount())
        return;
    const int left = kMargin;
    const int width = kPageWidth - 2 * kMargin;
    const auto line = [&](int y, int x0, int x1, int thickness) {
        p.fillRect(QRect(x0, y, x1 - x0, thickness), Qt::black);
    };
    const auto text = [&](const QRect& r, const QString& s, int flags) {
        const QString shown = p.fontMetrics().elidedText(s, Qt::ElideRight, r.width());
        p.drawText(r, flags | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    };
    const QFont title = reportFont(280, true), plain = reportFont(180),
                bold = reportFont(180, true), groupFont = reportFont(200, true),
                footerFont = reportFont(160);
    QFont italic = plain;
    italic.setItalic(true);
    const QFont* current = nullptr;
    const auto use = [&](const QFont& font) {
        if (current != &font)
            p.setFont(font);
        current = &font;
    };
    p.save();
    p.fillRect(QRect(0, 0, kPageWidth, kPageHeight), Qt::white);
    p.setPen(Qt::black);

    int y = kMargin;
    use(title);
    text(QRect(left, y, width, kTitleHeight), expand(m_def.title, page, nullptr), Qt::AlignLeft);
    y += kTitleHeight;
    use(plain);
    for (const HeaderLine& h : m_def.header) {
        text(QRect(left, y, width, kHeaderLineHeight), expand(h.left, page, nullptr),
             Qt::AlignLeft);
        text(QRect(left, y, width, kHeaderLineHeight), expand(h.right, page, nullptr),
             Qt::AlignRight);
        y += kHeaderLineHeight;
    }
    y += 120;

    std::vector<QRect> cells;
    int x = left;
    for (const ColumnDef& c : m_def.columns) {
        cells.emplace_back(x + kCellPadding, 0, c.widthTwips - 2 * kCellPadding, 0);
        x += c.widthTwips;
    }
    const int tableRight = x;
    const auto cell = [&](size_t i, int top, int height) {
        QRect r = cells[i];
        r.setTop(top);
        r.setHeight(height);
        return r;
    };
    const auto align = [&](size_t i) {
        return m_def.columns[i].alignRight ? Qt::AlignRight : Qt::AlignLeft;
    };

    use(bold);
    for (size_t i = 0; i < cells.size(); ++i)
        text(cell(i, y, kHeadingHeight - 40), m_def.columns[i].heading, align(i));
    line(y + kHeadingHeight - 40, left, tableRight, 15);
    y = bodyTop();

    const std::uint32_t first = m_pageStarts[size_t(page)];
    const std::uint32_t last =
        page + 1 < pageCount() ? m_pageStarts[size_t(page) + 1] : std::uint32_t(m_lines.size());
    for (std::uint32_t li = first; li < last; ++li) {
        const Line& l = m_lines[li];
        const int h = lineHeight(l.kind);
        switch (l.kind) {
        case LineKind::GroupHeader:
            use(groupFont);
            text(QRect(left, y + 80, width, h - 80),
                 expand(*m_def.groupHeader, page, &m_groups[l.index]), Qt::AlignLeft);
            break;
        case LineKind::Detail: {
            use(plain);
            const Row& row = m_rows[l.index];
            for (size_t i = 0; i < cells.size(); ++i)
                if (m_def.columns[i].field)
                    text(cell(i, y, h), cellText(row, *m_def.columns[i].field), align(i));
            break;
        }
        case LineKind::GroupFooter:
        case LineKind::GrandTotal: {
            const bool grand = l.kind == LineKind::GrandTotal;
            const Group* group = grand ? nullptr : &m_groups[l.index];
            const Totals& totals = grand ? m_total : group->totals;
            const bool emphasised = grand || m_def.details;
            size_t span = 0;
            while (span < cells.size() && m_def.columns[span].total == ColumnDef::Total::None)
                ++span;
            const int top = grand ? y + 120 : y;
            if (grand)
                line(y + 40, left, tableRight, 15), line(y + 85, left, tableRight, 15);
            else if (m_def.details && span < cells.size())
                line(y + 10, cells[span].left() - kCellPadding, tableRight, 8);
            use(emphasised ? bold : plain);
            const QString label =
                expand(grand ? *m_def.grandTotal : *m_def.groupFooter, page, group);
            // The label may reach into the first total's column when that total is right-aligned.
            int labelRight = tableRight - kCellPadding;
            if (span < cells.size()) {
                labelRight = cells[span].left() - 2 * kCellPadding;
                if (m_def.columns[span].alignRight)
                    labelRight =
                        std::max(labelRight, cells[span].right() -
                                                 p.fontMetrics().horizontalAdvance(
                                                     totalText(totals, m_def.columns[span])) -
                                                 3 * kCellPadding);
            }
            text(QRect(left + kCellPadding, top, labelRight - left - kCellPadding, h - (top - y)),
                 label, Qt::AlignLeft);
            for (size_t i = span; i < cells.size(); ++i)
                text(cell(i, top, h - (top - y)), totalText(totals, m_def.columns[i]), align(i));
            break;
        }
        case LineKind::Empty: {
            use(italic);
            text(QRect(left + kCellPadding, y, width, h), expand(m_def.emptyText, page, nullptr),
                 Qt::AlignLeft);
            break;
        }
        case LineKind::Gap:
            break;
        }
        y += h;
    }

    const int footerTop = bodyBottom() + 60;
    line(footerTop, left, left + width, 8);
    use(footerFont);
    int fy = footerTop + 60;
    for (const HeaderLine& f : m_def.footer) {
        text(QRect(left, fy, width, kFooterLineHeight), expand(f.left, page, nullptr),
             Qt::AlignLeft);
        text(QRect(left, fy, width, kFooterLineHeight), expand(f.right, page, nullptr),
             Qt::AlignRight);
        fy += kFooterLineHeight;
    }
    p.restore();
}

Status ReportDocument::paint(QPagedPaintDevice& device, int from, int to) const
{
    from = std::max(from, 0);
    to = std::min(to, pageCount() - 1);
    QPainter p;
    if (!p.begin(&device))
        return Error{QStringLiteral(
            "Der Bericht kann nicht ausgegeben werden: das Ausgabegerät lässt sich nicht öffnen.")};
    const QRect area = device.pageLayout().paintRectPixels(device.logicalDpiX());
    const double scale =
        std::min(area.width() / double(kPageWidth), area.height() / double(kPageHeight));
    for (int page = from; page <= to; ++page) {
        if (page > from && !device.newPage()) {
            p.end();
            return Error{QStringLiteral("Der Bericht kann nicht ausgegeben werden: eine neue Seite "
                                        "lässt sich nicht beginnen.")};
        }
        p.save();
        p.scale(scale, scale);
        paintPage(p, page);
        p.restore();
    }
    if (!p.end())
        return Error{QStringLiteral("Der Bericht konnte nicht vollständig ausgegeben werden.")};
    return {};
}

Status ReportDocument::writePdf(const QString& path) const
{
    app::OutputFile file(path);
    if (Status s = file.open(); !s)
        return s;
    {
        QPdfWriter writer(&file.device());
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(600);
        writer.setTitle(m_def.title);
        writer.setCreator(QStringLiteral("Orvan 308 VUV"));
        if (Status s = paint(writer, 0, pageCount() - 1); !s)
            return Error{
                QStringLiteral("Die PDF-Datei „%1“ kann nicht geschrieben werden.").arg(path)};
    }
    return file.commit();
}

} // namespace orvan::reports
