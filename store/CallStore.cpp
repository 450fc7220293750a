#include "store/CallStore.h"

#include "store/Call.h"

#include <QStringList>

#include <cstring>
#include <limits>

namespace orvan::store {

std::string_view CallStore::utf8(const Row& row, TextPart part) const
{
    std::uint32_t offset = row.textOffset;
    for (int i = 0; i < part; ++i)
        offset += row.textLength[i];
    return std::string_view(m_text.data() + offset, row.textLength[part]);
}

QString CallStore::text(const Row& row, TextPart part) const
{
    const std::string_view t = utf8(row, part);
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

Status CallStore::append(std::span<const FieldValue, CallColumnCount> values)
{
    Row row{};
    row.textOffset = std::uint32_t(m_text.size());
    row.seconds = -1;
    std::size_t textBytes = 0;
    const CallColumn textColumns[3] = {Uhrzeit, Dauer, Rufnummer};
    for (int part = 0; part < 3; ++part) {
        const FieldValue& v = values[textColumns[part]];
        if (v.isNull()) {
            row.nulls |= nullBit(textColumns[part]);
            continue;
        }
        if (v.text.size() > 0xFFFF)
            return Error{QStringLiteral("Spalte %1: der Text ist länger als 65535 Bytes.")
                             .arg(callFields()[textColumns[part]].Name)};
        row.textLength[part] = std::uint16_t(v.text.size());
        textBytes += v.text.size();
    }
    if (m_rows.size() >= std::numeric_limits<std::uint32_t>::max() - 1 ||
        std::size_t(m_text.size()) + textBytes > std::numeric_limits<std::uint32_t>::max())
        return Error{QStringLiteral("Die Tabelle hat zu viele Zeilen.")};
    const std::size_t at = m_text.size();
    m_text.resize(at + textBytes);
    char* out = m_text.data() + at;
    for (int part = 0; part < 3; ++part) {
        const std::string_view t = values[textColumns[part]].text;
        if (!t.empty())
            std::memcpy(out, t.data(), t.size());
        out += t.size();
    }
    const auto number = [&](CallColumn c, auto& target) {
        if (values[c].isNull())
            row.nulls |= nullBit(c);
        else
            target = std::remove_reference_t<decltype(target)>(values[c].number);
    };
    number(Datum, row.julianDay);
    number(Nst, row.nst);
    number(Einheiten, row.units);
    number(Betrag, row.amount);
    if (!values[Dauer].isNull())
        row.seconds = parseDuration(values[Dauer].text).value_or(-1);
    m_rows.push_back(row);
    return {};
}

void CallStore::append(CallStore&& later)
{
    if (m_rows.empty()) {
        *this = std::move(later);
        return;
    }
    const auto offset = std::uint32_t(m_text.size());
    m_rows.reserve(m_rows.size() + later.m_rows.size());
    for (Row row : later.m_rows) {
        row.textOffset += offset;
        m_rows.push_back(row);
    }
    m_text.append(later.m_text);
    later.clear();
}

void CallStore::reserve(std::size_t rows, std::size_t textBytes)
{
    m_rows.reserve(rows);
    m_text.reserve(textBytes);
}

void CallStore::clear()
{
    m_rows.clear();
    m_text.clear();
}

void CallStore::squeeze()
{
    // A little room left is cheaper than copying everything once more.
    if (m_rows.capacity() - m_rows.size() > m_rows.size() / 128)
        m_rows.shrink_to_fit();
    if (m_text.capacity() - m_text.size() > m_text.size() / 128)
        m_text.shrink_to_fit();
}

std::size_t CallStore::memoryUsage() const
{
    return m_rows.capacity() * sizeof(Row) + m_text.capacity();
}

CallReader::CallReader(Recordset& set) : m_set(set) {}

Status CallReader::start()
{
    for (int c = 0; c < CallColumnCount; ++c) {
        m_column[size_t(c)] = m_set.fieldIndex(callFields()[size_t(c)].Name);
        if (m_column[size_t(c)] < 0)
            return Error{QStringLiteral("Die Tabelle hat keine Spalte \"%1\".")
                             .arg(callFields()[size_t(c)].Name)};
    }
    m_skipped = {};
    m_started = false;
    return {};
}

Result<bool> CallReader::next()
{
    for (;;) {
        Status moved = m_started ? m_set.MoveNext() : m_set.MoveFirst();
        m_started = true;
        if (!moved)
            return Error{moved.error()};
        if (m_set.Eof())
            return false;
        int failed = 0;
        if (m_set.readRow(m_column, m_call, failed))
            return true;
        auto value = m_set.value(m_column[size_t(failed)]);
        m_skipped.add(m_set.rowNumber(), value ? QString() : value.error());
    }
}

void CallReader::skip(const QString& reason)
{
    m_skipped.add(rowNumber(), QStringLiteral("Zeile %1, %2").arg(rowNumber()).arg(reason));
}

Result<SkippedRows> readCalls(Recordset& set, CallStore& calls)
{
    calls.clear();
    CallReader reader(set);
    if (Status s = reader.start(); !s)
        return Error{s.error()};
    // Room for every row at once: growing by doubling would copy the rows and leave room unused.
    const auto expected = std::size_t(set.sizeHint());
    calls.reserve(expected, 0);
    for (std::size_t read = 0;; ++read) {
        if (read == 1000 && expected > read)
            calls.reserve(expected, calls.textBytes() * (expected + expected / 256) / read);
        auto row = reader.next();
        if (!row) {
            reader.finish();
            return Error{row.error()};
        }
        if (!*row)
            break;
        if (Status s = calls.append(reader.call()); !s)
            reader.skip(s.error());
    }
    reader.finish();
    SkippedRows skipped = reader.skipped();
    skipped.append(set.damaged());
    return skipped;
}

} // namespace orvan::store
