/*
 * Reads a database table row by row as typed field values, or walks calls already held in memory
 * through the same interface. open prepares the SELECT without reading a row; MoveFirst binds the
 * row range and steps onto the first row, MoveNext goes on, and value or readRow turn the current
 * row's cells into numbers, dates and text. m_positioned and m_eof guard these calls, and finish
 * makes the recordset unreadable until the next MoveFirst. When a step meets a damaged page, a
 * second statement that carries the rowid takes over, finds the next readable row and notes the
 * gap in m_damaged.
 */
#include "store/Recordset.h"

#include "common/Plural.h"
#include "store/CallStore.h"
#include "store/CallTable.h"
#include "store/Convert.h"

#include <QDate>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace orvan::store {

using engine::FieldType;

// The recordset returned stands on no row yet: MoveFirst has to come before value, readRow or
// MoveNext. A range restricts the scan to rowids from first to last, both inclusive.
Result<std::unique_ptr<Recordset>> Recordset::open(const sql::Connection& connection,
                                                   const QString& location, const QString& table,
                                                   std::optional<RowRange> range)
{
    auto fields = engine::tableFields(connection, table);
    if (!fields)
        return Error{QStringLiteral("Die Datei \"%1\" ist keine lesbare Datenbank (%2).")
                         .arg(location, fields.error())};
    // An empty field list is how a missing table shows itself, so it gets its own message, apart
    // from a file that cannot be read as a database.
    if (fields->empty())
        return Error{
            QStringLiteral("Die Datei \"%1\" enthält keine Tabelle \"%2\".").arg(location, table)};
    // The columns of the call table hold the call's values whatever type names another
    // program declared for them; only an amount column's unit depends on its declared type.
    std::vector<bool> wholeUnits(fields->size(), false);
    if (table == kCallTable)
        for (size_t i = 0; i < fields->size(); ++i)
            for (const engine::FieldDef& call : callFields())
                if ((*fields)[i].Name.compare(call.Name, Qt::CaseInsensitive) == 0) {
                    // Has to be worked out before the next statement overwrites the declared type.
                    // True means that an integer 12 in the column is 12 whole currency units;
                    // false means that it is 12 ten-thousandths.
                    wholeUnits[i] = call.Type == FieldType::Currency &&
                                    (*fields)[i].Type != FieldType::Currency;
                    (*fields)[i].Type = call.Type;
                    (*fields)[i].Size = call.Size;
                }
    // The columns are named one by one in the order of m_fields, so that one index serves both the
    // result column and its field definition. SELECT * would leave that match to chance.
    QString columns;
    for (const auto& f : *fields)
        columns +=
            (columns.isEmpty() ? QString() : QStringLiteral(", ")) + engine::quoteName(f.Name);
    // The range is left as two parameters here and bound in MoveFirst, so the same statement can
    // be run again from the start.
    auto select = sql::Statement::prepare(
        connection,
        (QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + engine::quoteName(table) +
         (range ? QStringLiteral(" WHERE rowid BETWEEN ?1 AND ?2") : QString()))
            .toUtf8()
            .toStdString());
    if (!select)
        return Error{select.error()};
    auto rs = std::make_unique<Recordset>();
    rs->m_select = std::move(select).value();
    rs->m_fields = std::move(fields).value();
    rs->m_wholeUnits = std::move(wholeUnits);
    // Table, range and column list are kept because resumeAfterDamage builds its own statements
    // from them.
    rs->m_table = table;
    rs->m_range = range;
    rs->m_columns = columns;
    return rs;
}

// number has a different meaning for each kind: a plain integer, an amount in ten-thousandths or a
// Julian day. Null gives an empty text, the same as an empty text value.
QString FieldValue::toText() const
{
    switch (kind) {
    case Kind::Null:
        return {};
    case Kind::Integer:
        return QString::number(number);
    case Kind::Currency:
        return convert::formatAmount(number);
    case Kind::Date:
        return convert::formatShortDate(QDate::fromJulianDay(number));
    case Kind::Text:
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    return {};
}

void SkippedRows::add(std::int64_t row, const QString& reason)
{
    addRange(row, 1, reason);
}

// Keeps the full count of lost rows but lists just the lowest kListed row numbers, in ascending
// order. A row added twice is counted twice.
void SkippedRows::addRange(std::int64_t first, std::int64_t rowCount, const QString& reason)
{
    if (rowCount <= 0)
        return;
    // The reason kept is that of the lowest row, whatever order the rows arrive in. The comparison
    // has to come before the insertion below, which may change rows.front().
    if (count == 0 || (!rows.empty() && first < rows.front()))
        firstReason = reason;
    count += rowCount;
    // A range of thousands of rows inserts no more than its first kListed numbers; the higher ones
    // could not survive the cut to kListed anyway.
    for (std::int64_t row = first; row < first + rowCount && row - first < std::int64_t(kListed);
         ++row)
        rows.insert(std::upper_bound(rows.begin(), rows.end(), row), row);
    if (rows.size() > kListed)
        rows.resize(kListed);
}

// Joins two lists, for which the other one need not hold the higher rows: the numbers are merged
// in order and the reason goes with the lower first row. The counts are added in full, so rows
// that either list had already dropped stay counted.
void SkippedRows::append(const SkippedRows& later)
{
    if (later.empty())
        return;
    if (count == 0 || (!later.rows.empty() && !rows.empty() && later.rows.front() < rows.front()))
        firstReason = later.firstReason;
    count += later.count;
    for (std::int64_t row : later.rows)
        rows.insert(std::upper_bound(rows.begin(), rows.end(), row), row);
    if (rows.size() > kListed)
        rows.resize(kListed);
}

QString SkippedRows::rowList() const
{
    QStringList numbers;
    for (std::int64_t row : rows)
        numbers << QString::number(row);
    if (numbers.isEmpty())
        return {};
    if (count == 1)
        return QStringLiteral("Zeile %1").arg(numbers[0]);
    // The list is complete when it is as long as the count: rows 3, 7 and 9 give "Zeilen 3, 7 und
    // 9". Otherwise numbers were cut off and the wording below says that these are examples.
    if (std::int64_t(rows.size()) == count)
        return QStringLiteral("Zeilen %1 und %2")
            .arg(numbers.mid(0, numbers.size() - 1).join(QStringLiteral(", ")), numbers.last());
    return QStringLiteral("unter anderem die Zeilen %1").arg(numbers.join(QStringLiteral(", ")));
}

QString SkippedRows::message() const
{
    if (count == 0)
        return {};
    const QString what =
        common::plural(count, QStringLiteral("%1 Zeile konnte nicht gelesen werden"),
                       QStringLiteral("%1 Zeilen konnten nicht gelesen werden"))
            .arg(count);
    // All three texts are filled in by one arg call, so a percent sign followed by a digit in the
    // reason is not taken for a placeholder.
    return QStringLiteral("%1 (%2). %3").arg(what, rowList(), firstReason);
}

// Compares without regard to case and gives the first match, or -1. value answers -1 with an
// error, but readRow does not check its indices, so a caller has to test the result before passing
// it there.
int Recordset::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Moves to the next row and keeps m_row as the one-based number of the current row. Reaching the
// end is no error: it sets m_eof and leaves m_row at the last row.
Status Recordset::step()
{
    if (m_held) {
        // m_row still counts the rows already passed here, so with 3 held calls it is 3 when the
        // end is found, and the held row in use is always m_row - 1.
        m_eof = std::size_t(m_row) >= m_held->size();
        if (!m_eof)
            ++m_row;
        return {};
    }
    switch (m_select.step()) {
    case sql::Statement::Step::Row:
        m_eof = false;
        ++m_row;
        // The resume statement selects the rowid after all fields, which puts it at index
        // fieldCount(). It is remembered as the starting point should another damaged page follow.
        if (m_resuming)
            m_lastRowid = m_select.columnInt(fieldCount());
        return {};
    case sql::Statement::Step::Done:
        m_eof = true;
        return {};
    case sql::Statement::Step::Error:
        break;
    }
    // The low byte is SQLite's primary result code, so the extended forms of SQLITE_CORRUPT are
    // recognised as well. Code and message are both taken now, because the statements run by
    // resumeAfterDamage would replace them on the connection.
    const int code = sqlite3_extended_errcode(sqlite3_db_handle(m_select.handle())) & 0xff;
    const QString reason = m_select.error();
    // A damaged page hides the rows on it, not the ones after it.
    if (code == SQLITE_CORRUPT && resumeAfterDamage(reason))
        return {};
    m_eof = true;
    return Error{QStringLiteral("Fehler beim Lesen von Zeile %1: %2").arg(m_row + 1).arg(reason)};
}

// Restarts the resume statement at fromRowid and takes one step, leaving it on the row found. It
// expects both rowid parameters, so it must not be used on the plain scan of a whole table. The
// reset comes first because SQLite refuses to bind to a statement that is still running.
sql::Statement::Step Recordset::seek(std::int64_t fromRowid)
{
    m_select.reset();
    m_select.bindInt(1, fromRowid);
    m_select.bindInt(2, m_range ? m_range->last : std::numeric_limits<std::int64_t>::max());
    return m_select.step();
}

// Gets past unreadable rows and leaves m_select on the next readable one, or at the end. False
// means that no way on was found, and step then reports the original error and ends the scan.
bool Recordset::resumeAfterDamage(const QString& reason)
{
    sqlite3* db = sqlite3_db_handle(m_select.handle());
    const std::int64_t upper = m_range ? m_range->last : std::numeric_limits<std::int64_t>::max();
    const std::int64_t lower = m_range ? m_range->first : std::numeric_limits<std::int64_t>::min();
    const QString from = QStringLiteral(" FROM ") + engine::quoteName(m_table) +
                         QStringLiteral(" WHERE rowid BETWEEN ?1 AND ?2");
    // The rowid of the last row read: the plain scan does not carry it, so it is looked up by
    // position, over the pages already read.
    std::int64_t last = m_lastRowid;
    if (!m_resuming) {
        const std::int64_t readSoFar = m_row - (m_range ? m_range->rowNumberBase : 0);
        // The starting point when no row was read before the damage: one below the first rowid to
        // be tried.
        last = m_range ? m_range->first - 1 : 0;
        if (readSoFar > 0) {
            auto query =
                sql::Statement::prepare(db, (QStringLiteral("SELECT rowid") + from +
                                             QStringLiteral(" ORDER BY rowid LIMIT 1 OFFSET ?3"))
                                                .toUtf8()
                                                .toStdString());
            if (!query)
                return false;
            query->bindInt(1, lower);
            query->bindInt(2, upper);
            // The offset counts from zero: after 5 rows read, OFFSET 4 gives the rowid of the
            // fifth. This relies on the scan having delivered its rows in rowid order.
            query->bindInt(3, readSoFar - 1);
            if (query->step() != sql::Statement::Step::Row)
                return false;
            last = query->columnInt(0);
        }
        // From here on the scan carries the rowid after the fields.
        auto resume = sql::Statement::prepare(
            db, (QStringLiteral("SELECT ") + m_columns + QStringLiteral(", rowid") + from)
                    .toUtf8()
                    .toStdString());
        if (!resume)
            return false;
        // The plain scan is set aside rather than dropped, since MoveFirst puts it back for a new
        // pass. A second damaged place in the same pass finds m_resuming set and skips this
        // preparation.
        m_scan = std::move(m_select);
        m_select = std::move(resume).value();
        m_resuming = true;
    }
    // The first rowid after the damage from which a seek succeeds: far enough by doubling
    // steps, then as near as a bisection finds.
    std::int64_t bad = last;
    std::int64_t good = 0;
    // Example: last is 100 and rowids 101 to 120 are unreadable. The probes at 101, 102, 104, 108
    // and 116 fail and 132 succeeds, so the edge lies between 116 and 132. Leaving the range or
    // overflowing ends the search with false.
    for (std::int64_t gap = 1;; gap *= 2) {
        if (gap > (std::int64_t(1) << 61) || __builtin_add_overflow(last, gap, &good) ||
            good > upper)
            return false;
        if (seek(good) != sql::Statement::Step::Error)
            break;
        bad = good;
    }
    // Keeps bad failing and good succeeding until they are neighbours. In the example 124
    // succeeds, 120 fails, 122 and 121 succeed, which leaves good at 121. A seek that finds no
    // more rows counts as success too, since it met no damage.
    while (good - bad > 1) {
        const std::int64_t mid = bad + (good - bad) / 2;
        if (seek(mid) != sql::Statement::Step::Error)
            good = mid;
        else
            bad = mid;
    }
    // The last bisection probe may have been a failing one, so the statement is placed on good
    // again. Later steps simply go on from there.
    const sql::Statement::Step found = seek(good);
    const QString why = QStringLiteral("Zeile %1: die Datei ist an dieser Stelle beschädigt (%2).")
                            .arg(m_row + 1)
                            .arg(reason);
    if (found == sql::Statement::Step::Row) {
        // In the example next is 121 and lost is 121 - 100 - 1 = 20: with m_row at 100, rows 101
        // to 120 are noted and m_row becomes 121. At least one row counts as lost even if next
        // directly follows last, because a read did fail.
        const std::int64_t next = m_select.columnInt(fieldCount());
        // Row numbers go on as if the lost rows were there: exact for a table only appended to.
        const std::int64_t lost = std::max<std::int64_t>(1, next - last - 1);
        m_damaged.addRange(m_row + 1, lost, why);
        m_row += lost + 1;
        m_lastRowid = next;
        m_eof = false;
        return true;
    }
    if (found != sql::Statement::Step::Done)
        return false;
    // With nothing readable behind the damage there is no next rowid to measure the gap by, so a
    // single row is noted and the scan ends normally.
    m_damaged.add(m_row + 1, why);
    m_eof = true;
    return true;
}

// Starts a pass from the beginning and can be called again at any time, also after finish or in
// the middle of a scan. It steps onto the first row at once; an empty table gives success with
// m_eof set.
Status Recordset::MoveFirst()
{
    // A pass that met damage left the resume statement in m_select. The plain scan has to be back
    // before the reset and the bindings below.
    if (m_resuming) {
        m_select = std::move(m_scan);
        m_resuming = false;
    }
    if (!m_held)
        m_select.reset();
    if (m_range) {
        m_select.bindInt(1, m_range->first);
        m_select.bindInt(2, m_range->last);
    }
    // With a range, row numbers go on from rowNumberBase, so that a part of a table reports the
    // row numbers of the whole.
    m_row = m_range ? m_range->rowNumberBase : 0;
    // Damage found in an earlier pass is forgotten, or its rows would be counted twice. Held calls
    // are not read from the file again, so their skipped rows are restored from the saved list.
    m_damaged = m_held ? m_heldSkipped : SkippedRows();
    m_positioned = true;
    m_adding = false;
    return step();
}

Status Recordset::MoveNext()
{
    if (!m_positioned || m_eof)
        return Error{QStringLiteral("Kein aktueller Datensatz.")};
    return step();
}

void Recordset::finish()
{
    // Releases the read lock that an unfinished scan would keep on the file.
    if (!m_held)
        m_select.reset();
    m_eof = true;
    m_positioned = false;
}

// Only sets a flag and writes nothing; MoveFirst clears it again.
Status Recordset::AddNew()
{
    m_adding = true;
    return {};
}

namespace {

// The exact amount in ten-thousandths of a real holding currency units, when it has at most
// four decimals; its shortest decimal form is the one the writer meant.
std::optional<convert::Amount> exactAmount(double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc())
        return std::nullopt;
    const std::string_view text(buffer, size_t(end - buffer));
    size_t at = 0;
    // The sign is put aside and applied to the finished result. Carried by the whole part it would
    // be lost for -0.5, whose whole part is 0; this way it gives -5000.
    const bool negative = !text.empty() && text[0] == '-';
    at += negative ? 1 : 0;
    convert::Amount whole = 0;
    int fraction = 0, decimals = 0;
    bool point = false, any = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt; // an exponent: far too large or too small for an amount
        any = true;
        if (point) {
            // A fifth decimal is refused rather than rounded, so a sum such as 0.30000000000000004
            // is no amount.
            if (++decimals > 4)
                return std::nullopt;
            fraction = fraction * 10 + (c - '0');
        } else if (__builtin_mul_overflow(whole, 10, &whole) ||
                   __builtin_add_overflow(whole, c - '0', &whole)) {
            return std::nullopt;
        }
    }
    // Fills the fraction up to four digits: "5" after one decimal becomes 5000, and a number
    // without a point keeps 0.
    while (decimals++ < 4)
        fraction *= 10;
    convert::Amount result = 0;
    if (!any || __builtin_mul_overflow(whole, convert::kAmountScale, &result) ||
        __builtin_add_overflow(result, fraction, &result))
        return std::nullopt;
    return negative ? -result : result;
}

} // namespace

// Reads one cell of the current row as its field's type. Returns null on success, a NULL cell
// included, or the German words for what the value is not, which value puts into its message. It
// does not check position or index; its callers have to.
const char* Recordset::convert(int index, FieldValue& v) const
{
    v = FieldValue{};
    sqlite3_value* cell = m_select.columnValue(index);
    // The type is asked for before any text is read, because sqlite3_value_text may convert the
    // cell and the type is undefined after that.
    const int type = sqlite3_value_type(cell);
    if (type == SQLITE_NULL)
        return nullptr;
    // A view of SQLite's own buffer, valid only while the statement stays on this row. The text is
    // fetched before its length so that the length is that of the UTF-8 form.
    const auto utf8 = [cell] {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(cell));
        return text ? std::string_view(text, size_t(sqlite3_value_bytes(cell)))
                    : std::string_view();
    };
    const auto text = [&] {
        const std::string_view t = utf8();
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    };
    switch (m_fields[size_t(index)].Type) {
    case FieldType::Integer16: {
        if (type == SQLITE_INTEGER) {
            v.number = sqlite3_value_int64(cell);
        } else if (type == SQLITE_FLOAT) {
            const double d = sqlite3_value_double(cell);
            // Written as a negated range so that NaN fails too, and tested before the cast, which
            // is undefined for a double outside the integer's range. 3.0 passes as 3, while 3.5 is
            // refused.
            if (!(d >= -32768 && d <= 32767) || d != double(std::int64_t(d)))
                return "keine ganze Zahl";
            v.number = std::int64_t(d);
        } else if (type == SQLITE_TEXT) {
            auto number = convert::parseInt16(text());
            if (!number)
                return "keine ganze Zahl";
            v.number = *number;
        } else {
            return "keine ganze Zahl";
        }
        if (v.number < -32768 || v.number > 32767)
            return "keine 16-Bit-Zahl";
        v.kind = FieldValue::Kind::Integer;
        return nullptr;
    }
    case FieldType::Currency: {
        const bool whole = m_wholeUnits[size_t(index)];
        if (type == SQLITE_INTEGER) {
            v.number = sqlite3_value_int64(cell);
            // Whole units are scaled up to ten-thousandths: 12 becomes 120000. In a column
            // declared as currency the integer is already in that unit and stays as it is.
            if (whole && __builtin_mul_overflow(v.number, convert::kAmountScale, &v.number))
                return "als Betrag zu groß";
        } else if (type == SQLITE_FLOAT && whole) {
            const auto amount = exactAmount(sqlite3_value_double(cell));
            if (!amount)
                return "kein Betrag mit höchstens vier Nachkommastellen";
            v.number = *amount;
        } else if (type == SQLITE_TEXT) {
            auto amount = convert::parseAmount(text());
            if (!amount)
                return "kein Betrag";
            v.number = *amount;
        } else {
            return "kein Betrag in Zehntausendsteln";
        }
        v.kind = FieldValue::Kind::Currency;
        return nullptr;
    }
    case FieldType::DateTime: {
        if (type != SQLITE_TEXT)
            return "kein Datum";
        std::int32_t day = 0;
        // The ISO form is tried first, straight on the bytes; the German form needs a QString and
        // must name its year. Both end as a Julian day.
        if (convert::parseIsoJulianDay(utf8(), day)) {
            v.number = day;
        } else {
            auto german = convert::parseGermanDate(text(), convert::YearRule::Required);
            if (!german)
                return "kein Datum";
            v.number = german->toJulianDay();
        }
        v.kind = FieldValue::Kind::Date;
        return nullptr;
    }
    case FieldType::Text:
        // An integer is taken as well, and SQLite gives its digits as text. Reals and blobs are
        // refused.
        if (type != SQLITE_TEXT && type != SQLITE_INTEGER)
            return "kein Text";
        v.text = utf8();
        v.kind = FieldValue::Kind::Text;
        return nullptr;
    }
    return nullptr;
}

// Fills into[i] from columns[i], so into needs at least as many places as columns, and failed is a
// position in columns, not a field index. False without a current row leaves failed untouched, so
// the caller should set it beforehand to tell the two cases apart.
bool Recordset::readRow(std::span<const int> columns, std::span<FieldValue> into, int& failed) const
{
    if (!m_positioned || m_eof)
        return false;
    if (m_held) {
        for (size_t i = 0; i < columns.size(); ++i)
            into[i] = heldValue(columns[i]);
        return true;
    }
    sqlite3_stmt* stmt = m_select.handle();
    for (size_t i = 0; i < columns.size(); ++i) {
        const int index = columns[i];
        FieldValue& v = into[i];
        // The values our own program writes, read at once; anything else the full way.
        sqlite3_value* cell = sqlite3_column_value(stmt, index);
        const int type = sqlite3_value_type(cell);
        if (type == SQLITE_NULL) {
            v = FieldValue{};
            continue;
        }
        // Inside this switch continue goes to the next column with the value done, while break
        // leads to convert below. A shortcut may therefore take fewer values than convert, but
        // must give the same result for those it takes.
        switch (m_fields[size_t(index)].Type) {
        case FieldType::Integer16:
            if (type == SQLITE_INTEGER) {
                const std::int64_t n = sqlite3_value_int64(cell);
                if (n >= -32768 && n <= 32767) {
                    v = FieldValue{FieldValue::Kind::Integer, n, {}};
                    continue;
                }
            }
            break;
        case FieldType::Currency:
            if (type == SQLITE_INTEGER && !m_wholeUnits[size_t(index)]) {
                v = FieldValue{FieldValue::Kind::Currency, sqlite3_value_int64(cell), {}};
                continue;
            }
            break;
        case FieldType::DateTime:
            if (type == SQLITE_TEXT) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(cell));
                std::int32_t day = 0;
                if (text && convert::parseIsoJulianDay(
                                std::string_view(text, size_t(sqlite3_value_bytes(cell))), day)) {
                    v = FieldValue{FieldValue::Kind::Date, day, {}};
                    continue;
                }
            }
            break;
        case FieldType::Text:
            if (type == SQLITE_TEXT) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(cell));
                v = FieldValue{FieldValue::Kind::Text, 0,
                               text ? std::string_view(text, size_t(sqlite3_value_bytes(cell)))
                                    : std::string_view()};
                continue;
            }
            break;
        }
        if (convert(index, v)) {
            failed = int(i);
            return false;
        }
    }
    return true;
}

// An upper estimate for reserving memory, not a row count: gaps between rowids and damaged rows
// make the real number smaller. A failed query gives 0.
qint64 Recordset::sizeHint() const
{
    if (m_held)
        return qint64(m_held->size());
    if (m_range)
        return std::max<qint64>(0, m_range->last - m_range->first + 1);
    // The largest rowid, but never more rows than the file could hold (a row takes more than
    // 16 bytes): a table with large rowids of its own must not reserve gigabytes.
    sqlite3_stmt* query = nullptr;
    const QByteArray sqlText =
        (QStringLiteral("SELECT max(rowid), (SELECT page_count FROM pragma_page_count()) * "
                        "(SELECT page_size FROM pragma_page_size()) / 16 FROM ") +
         engine::quoteName(m_table))
            .toUtf8();
    qint64 rows = 0;
    // With 1000 pages of 4096 bytes the file limit is 256000 rows, which wins over a largest rowid
    // of five billion. An empty table has no largest rowid, and SQLite reads that NULL as 0.
    if (sqlite3_prepare_v2(sqlite3_db_handle(m_select.handle()), sqlText.constData(),
                           int(sqlText.size()), &query, nullptr) == SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW)
        rows = std::min(sqlite3_column_int64(query, 0), sqlite3_column_int64(query, 1));
    sqlite3_finalize(query);
    return std::clamp<qint64>(rows, 0, 100'000'000);
}

// The checked way to a single cell: unlike readRow it tests the index and explains a bad value
// with its row, column and first 40 characters.
Result<FieldValue> Recordset::value(int index) const
{
    if (!m_positioned || m_eof || index < 0 || index >= fieldCount())
        return Error{QStringLiteral("Kein aktueller Datensatz.")};
    if (m_held)
        return heldValue(index);
    FieldValue v;
    if (const char* expected = convert(index, v))
        return Error{QStringLiteral("Zeile %1, Spalte %2: der Wert \"%3\" ist %4.")
                         .arg(m_row)
                         .arg(m_fields[size_t(index)].Name, m_select.columnText(index).left(40),
                              QString::fromUtf8(expected))};
    return v;
}

// Expects the fields of held calls in the order of CallColumn, since the index is used directly as
// the column. The row is fetched before the index is tested, so the caller must already have made
// sure that there is a current row.
FieldValue Recordset::heldValue(int index) const
{
    const CallStore::Row& row = m_held->row(std::size_t(m_row - 1));
    const auto column = CallColumn(index);
    if (index < 0 || index >= CallColumnCount || CallStore::isNull(row, column))
        return {};
    switch (column) {
    case Datum:
        return {FieldValue::Kind::Date, row.julianDay, {}};
    case Nst:
        return {FieldValue::Kind::Integer, row.nst, {}};
    case Einheiten:
        return {FieldValue::Kind::Integer, row.units, {}};
    case Betrag:
        return {FieldValue::Kind::Currency, row.amount, {}};
    case Uhrzeit:
        return {FieldValue::Kind::Text, 0, m_held->utf8(row, CallStore::UhrzeitText)};
    case Dauer:
        return {FieldValue::Kind::Text, 0, m_held->utf8(row, CallStore::DauerText)};
    case Rufnummer:
        return {FieldValue::Kind::Text, 0, m_held->utf8(row, CallStore::RufnummerText)};
    case CallColumnCount:
        break;
    }
    return {};
}

} // namespace orvan::store
