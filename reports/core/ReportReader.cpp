#include "reports/core/ReportReader.h"

#include "reports/core/Formula.h"
#include "reports/core/ReportPainter.h"
#include "store/Call.h"
#include "store/CallTable.h"
#include "store/Convert.h"
#include "store/DataControl.h"
#include "store/Privacy.h"
#include "store/Retention.h"
#include "store/Tariffs.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <set>
#include <thread>

namespace orvan::reports {

namespace {

// "hh:mm", the exchange's time of day.
bool isClock(std::string_view text)
{
    // The length test rejects shorter forms such as "9:05", which then count as odd times.
    return text.size() == 5 && store::parseClock(text);
}

// Each field gets an entry, so a position in this list is also the field index in the recordset.
// Reader::read relies on that when it uses the formula's columns as indexes.
std::vector<FormulaField> formulaFields(const store::Recordset& set)
{
    std::vector<FormulaField> fields;
    for (int i = 0; i < set.fieldCount(); ++i) {
        const auto& f = set.field(i);
        FormulaField ff;
        ff.name = f.Name;
        // Any other type keeps the default kind of FormulaField.
        switch (f.Type) {
        case store::engine::FieldType::DateTime:
            ff.kind = FormulaField::Kind::Date;
            break;
        case store::engine::FieldType::Integer16:
            ff.kind = FormulaField::Kind::Number;
            break;
        case store::engine::FieldType::Currency:
            ff.kind = FormulaField::Kind::Number;
            ff.currency = true;
            break;
        case store::engine::FieldType::Text:
            ff.kind = FormulaField::Kind::Text;
            break;
        }
        fields.push_back(ff);
    }
    return fields;
}

// Reads the table, in parts side by side when it is large; the parts are joined in table order.
class Reader
{
public:
    // wholeRows: every call column is kept of a row that is, so that a call marked private is
    // known by its content.
    Reader(const ReportDefinition& definition, ReportRows& out, bool wholeRows,
           std::function<bool()> cancelled = {},
           const std::map<ReportRows::Day, std::int64_t>* computed = nullptr)
        : m_def(definition), m_out(out), m_wholeRows(wholeRows), m_cancelled(std::move(cancelled)),
          m_computed(computed)
    {
    }
    Status readAll(const ReportJob& job, store::DataControl& data, const Formula& formula);

private:
    // What one reader gathers from its part of the table.
    struct Part
    {
        ReportRows data;
        QString error;
    };
    // Writes to the given rows only and changes no member, so several threads can run it on one
    // Reader.
    Status read(const Formula& formula, store::Recordset& set, const QString& databasePath,
                ReportRows& into) const;
    void join(std::vector<Part>& parts);

    const ReportDefinition& m_def;
    ReportRows& m_out;
    bool m_wholeRows = false;
    std::function<bool()> m_cancelled;
    // The days and extensions with computed amounts; nullptr when there are none.
    const std::map<ReportRows::Day, std::int64_t>* m_computed;
};

Status Reader::read(const Formula& formula, store::Recordset& set, const QString& databasePath,
                    ReportRows& into) const
{
    // The call columns the report shows, sorts or groups by; the formula's are read first.
    std::uint8_t needed = 0;
    for (const ColumnDef& c : m_def.columns)
        if (c.field)
            needed |= columnBit(*c.field);
    for (store::CallColumn c : m_def.sort)
        needed |= columnBit(c);
    if (m_def.group)
        needed |= columnBit(*m_def.group);
    if (m_computed)
        needed |= columnBit(store::Datum) | columnBit(store::Nst);
    const std::uint8_t shown = needed; // odd values are counted for these alone
    if (m_wholeRows && m_def.details && (needed & columnBit(store::Rufnummer)))
        needed = std::uint8_t((1u << store::CallColumnCount) - 1);
    std::array<int, store::CallColumnCount> index{};
    std::vector<int> rest;
    for (int c = 0; c < store::CallColumnCount; ++c) {
        const bool wanted = needed & columnBit(store::CallColumn(c));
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
    // The fast read; only a value that does not convert is read again for its error text.
    const auto fetch = [&](int i) -> Status {
        int failed = 0;
        if (set.readRow(std::span<const int>(&i, 1), std::span(&values[size_t(i)], 1), failed))
            return {};
        auto v = set.value(i);
        return v ? Status() : Status(Error{v.error()});
    };
    if (Status s = set.MoveFirst(); !s)
        return failed(s.error());
    // A row with a value that cannot be read is left out and counted; the others still count.
    const auto readable = [&](const std::vector<int>& columns) {
        for (int i : columns)
            if (Status s = fetch(i); !s) {
                into.unreadable.add(set.rowNumber(), s.error());
                return false;
            }
        return true;
    };
    std::uint32_t sinceAsked = 0;
    while (!set.Eof()) {
        if (m_cancelled && ++sinceAsked == 4096) {
            sinceAsked = 0;
            if (m_cancelled())
                return Error{outputCancelled()};
        }
        if (readable(formula.columns()) && formula.matches(values) && readable(rest)) {
            ReportRows::Row row{};
            const auto value = [&](store::CallColumn c) -> const store::FieldValue* {
                if (!(needed & columnBit(c)))
                    return nullptr;
                const store::FieldValue& v = values[size_t(index[size_t(c)])];
                return v.isNull() ? nullptr : &v;
            };
            const auto number = [&](store::CallColumn c, auto& out) {
                if (const store::FieldValue* v = value(c))
                    out = std::remove_reference_t<decltype(out)>(v->number);
                else
                    row.nulls |= columnBit(c);
            };
            number(store::Datum, row.julianDay);
            number(store::Nst, row.nst);
            number(store::Einheiten, row.units);
            number(store::Betrag, row.amount);
            if (const store::FieldValue* v = value(store::Dauer)) {
                // Any text of up to 8 characters may have been taken over: shown as it is,
                // counted with no time.
                if (const auto seconds = store::parseDuration(v->text))
                    row.seconds = *seconds;
                else if (shown & columnBit(store::Dauer))
                    ++into.oddDurations;
            }
            if (const store::FieldValue* v = value(store::Uhrzeit);
                v && !isClock(v->text) && (shown & columnBit(store::Uhrzeit)))
                ++into.oddTimes;
            if (m_computed && !(row.nulls & (columnBit(store::Datum) | columnBit(store::Nst)))) {
                const ReportRows::Day day{row.julianDay, row.nst};
                if (m_computed->count(day))
                    ++into.onComputedDays[day];
            }
            if (!m_def.details) {
                // Only the totals are shown: add the row to its group and keep nothing of it.
                const bool keyNull = m_def.group && (row.nulls & columnBit(*m_def.group));
                const std::int64_t k =
                    m_def.group && !keyNull ? ReportRows::key(row, *m_def.group) : 0;
                ReportRows::addTo(into.summary[{keyNull, k}], row);
            } else {
                std::array<store::FieldValue, store::CallColumnCount> call{};
                for (int c = 0; c < store::CallColumnCount; ++c)
                    if (const store::FieldValue* v = value(store::CallColumn(c)))
                        call[size_t(c)] = *v;
                if (Status s = into.calls.append(call); !s)
                    into.unreadable.add(
                        set.rowNumber(),
                        QStringLiteral("Zeile %1, %2").arg(set.rowNumber()).arg(s.error()));
            }
        }
        if (Status s = set.MoveNext(); !s)
            return failed(s.error());
    }
    into.unreadable.append(set.damaged());
    set.finish();
    return {};
}

Status Reader::readAll(const ReportJob& job, store::DataControl& data, const Formula& formula)
{
    auto set = data.recordset();
    if (!set)
        return Error{set.error()};
    // A large table that is only appended to is read in parts side by side, each through its
    // own read-only connection; the parts are joined in table order, so the result is the same.
    int readers = job.readers;
    std::optional<std::pair<qint64, qint64>> rowids;
    // If the range cannot be determined or has gaps, rowids stays unset and the table is read in
    // one pass.
    if (readers != 1)
        if (auto gapless = data.gaplessRowids(); gapless && *gapless)
            rowids = **gapless;
    // Both ends are inclusive: rowids 5 to 14 are 10 rows.
    const qint64 rows = rowids ? rowids->second - rowids->first + 1 : 0;
    if (readers <= 0)
        readers = rows >= 200000 ? std::clamp(QThread::idealThreadCount(), 1, 8) : 1;
    // Fewer rows than readers would leave some with an empty range.
    if (!rowids || rows < readers)
        readers = 1;
    // Sized before any thread starts and not resized while they run, so each thread can fill its
    // own element without a lock.
    std::vector<Part> parts(static_cast<size_t>(readers));
    if (readers == 1) {
        if (Status s = read(formula, **set, job.databasePath, parts[0].data); !s)
            return s;
        join(parts);
        return {};
    }

    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        // Multiplying before dividing makes the ranges meet without gap or overlap. Ten rows from
        // rowid 5 for three readers give 5 to 7, 8 to 10 and 11 to 14; base, the rows before each
        // range, is 0, 3 and 6.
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
                // A thread cannot return a Status, so its error waits in the part until all have
                // been joined.
                part.error = set.error();
                return;
            }
            // Parsed again from this thread's own recordset, so no formula object is shared
            // between threads.
            auto formula = Formula::parse(job.selectionFormula, m_def.table, formulaFields(**set));
            if (!formula) {
                part.error = formula.error();
                return;
            }
            // "this->" is required: the new variable read hides the method in its own initialiser.
            if (Status read = this->read(*formula, **set, job.databasePath, part.data); !read)
                part.error = read.error();
        });
    }
    // All threads must end before the parts are looked at or this function returns, since they
    // hold references to its locals. One reader's failure does not stop the others.
    for (std::thread& t : threads)
        t.join();
    // With several failures the one earliest in table order is returned, and no rows are passed
    // on.
    for (const Part& part : parts)
        if (!part.error.isEmpty())
            return Error{part.error};
    join(parts);
    return {};
}

void Reader::join(std::vector<Part>& parts)
{
    if (parts.size() == 1) {
        m_out = std::move(parts[0].data);
        return;
    }
    for (Part& part : parts) {
        ReportRows& data = part.data;
        m_out.calls.append(std::move(data.calls));
        for (const auto& [key, totals] : data.summary)
            ReportRows::addTo(m_out.summary[key], totals);
        m_out.unreadable.append(data.unreadable);
        m_out.oddDurations += data.oddDurations;
        m_out.oddTimes += data.oddTimes;
        for (const auto& [day, count] : data.onComputedDays)
            m_out.onComputedDays[day] += count;
        part = Part();
    }
}

// The totals kept for months whose calls were deleted after the retention period: a report of
// totals per extension adds those of the months its period covers whole, and notes that they
// are totals only. A month the period covers in part, or a selection on more than the date,
// cannot be split from the totals: the report says it leaves them out.
Status addKeptTotals(const ReportDefinition& definition, store::DataControl& data,
                     const Formula& formula, int datum, const std::optional<QDate>& from,
                     const std::optional<QDate>& to, ReportRows& rows)
{
    auto kept = store::readMonthlyTotals(data);
    if (!kept)
        return Status(Error{kept.error()});
    if (kept->empty())
        return {};
    const bool byExtension = !definition.details && definition.group == store::Nst;
    const bool onDateOnly = std::all_of(formula.columns().begin(), formula.columns().end(),
                                        [&](int c) { return c == datum; });
    std::set<QDate> added;
    std::set<QDate> left;
    for (const store::MonthTotals& m : *kept) {
        const QDate last = m.month.addMonths(1).addDays(-1);
        const bool touched = (!from || last >= *from) && (!to || m.month <= *to);
        if (!touched)
            continue;
        const bool whole = (!from || m.month >= *from) && (!to || last <= *to);
        if (byExtension && onDateOnly && whole) {
            ReportRows::addTo(rows.summary[{false, m.nst}], m.totals);
            added.insert(m.month);
        } else {
            left.insert(m.month);
        }
    }
    if (!added.empty())
        rows.notes.push_back(
            QStringLiteral("Nur Summen: Die Verbindungen von %1 sind nach der "
                           "Aufbewahrungsfrist gelöscht; enthalten sind ihre aufbewahrten "
                           "Summen je Nebenstelle.")
                .arg(store::monthsText(added)));
    if (!left.empty())
        rows.notes.push_back(QStringLiteral("Die Verbindungen von %1 sind nach der "
                                            "Aufbewahrungsfrist gelöscht und fehlen in diesem "
                                            "Bericht; die Übersicht ganzer Monate zeigt ihre "
                                            "Summen.")
                                 .arg(store::monthsText(left)));
    return {};
}

} // namespace

Result<ReportData> readReport(const ReportDefinition& definition, const ReportJob& job)
{
    store::DataControl data;
    data.DatabaseName = job.databasePath;
    data.RecordSource = definition.table;
    data.ReadOnly = true;
    if (Status s = data.Refresh(); !s)
        return Error{QStringLiteral("Die Datendatei „%1“ kann nicht gelesen werden: %2")
                         .arg(job.databasePath, s.error())};
    auto set = data.recordset();
    if (!set)
        return Error{set.error()};
    const std::vector<FormulaField> fields = formulaFields(**set);
    auto formula = Formula::parse(job.selectionFormula, definition.table, fields);
    if (!formula)
        return Error{formula.error()};

    ReportData out;
    const int datum = (*set)->fieldIndex(store::callFields()[store::Datum].Name);
    const auto from = datum >= 0 ? formula->lowerBound(datum) : std::nullopt;
    const auto to = datum >= 0 ? formula->upperBound(datum) : std::nullopt;
    if (from && to)
        out.period = store::convert::formatLongDate(*from) + QStringLiteral(" bis ") +
                     store::convert::formatLongDate(*to);
    else if (from)
        out.period = QStringLiteral("ab ") + store::convert::formatLongDate(*from);
    else if (to)
        out.period = QStringLiteral("bis ") + store::convert::formatLongDate(*to);
    else
        out.period = QStringLiteral("alle Verbindungen");

    // The calls whose amount the take-over computed are known by day and extension: of the
    // selected calls on such a day, as many as were computed count (a report selects whole
    // days of an extension).
    std::map<ReportRows::Day, std::int64_t> computed;
    if (auto days = store::readComputedDays(job.databasePath))
        for (const store::ComputedDay& d : *days)
            if (d.datum.isValid())
                computed[{std::int32_t(d.datum.toJulianDay()), std::int16_t(d.nst)}] += d.count;
    // Unreadable rules would leave private calls unknown: nothing is printed then.
    auto privacy = store::readPrivacyRules(data);
    if (!privacy)
        return Error{privacy.error()};
    if (Status s = Reader(definition, out.rows, !privacy->marks.empty(), job.cancelled,
                          computed.empty() ? nullptr : &computed)
                       .readAll(job, data, *formula);
        !s)
        return Error{s.error()};
    store::markPrivateRows(*privacy, out.rows.calls);
    for (const auto& [day, count] : out.rows.onComputedDays)
        out.rows.computedAmounts += std::min(count, computed[day]);
    if (Status s = addKeptTotals(definition, data, *formula, datum, from, to, out.rows); !s)
        return Error{s.error()};
    data.close();
    return out;
}

} // namespace orvan::reports
