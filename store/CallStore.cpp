#include "store/CallStore.h"

#include "store/Call.h"

#include <QStringList>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace orvan::store {

namespace {

// Every "hh:mm" of a day and every "hh:mm:ss" below ten hours, written once for all stores:
// most calls' times and durations are one of them and then take no room in the pool.
constexpr int kClockTexts = 24 * 60;
constexpr int kDurationTexts = 10 * 3600;
constexpr std::size_t kClockLength = 5;
constexpr std::size_t kDurationLength = 8;

struct SharedTexts
{
    std::vector<char> clocks = std::vector<char>(kClockTexts * kClockLength);
    std::vector<char> durations = std::vector<char>(kDurationTexts * kDurationLength);

    SharedTexts()
    {
        const auto two = [](char* at, int n) {
            at[0] = char('0' + n / 10);
            at[1] = char('0' + n % 10);
        };
        for (int m = 0; m < kClockTexts; ++m) {
            char* at = clocks.data() + std::size_t(m) * kClockLength;
            two(at, m / 60);
            at[2] = ':';
            two(at + 3, m % 60);
        }
        for (int s = 0; s < kDurationTexts; ++s) {
            char* at = durations.data() + std::size_t(s) * kDurationLength;
            two(at, s / 3600);
            at[2] = ':';
            two(at + 3, s / 60 % 60);
            at[5] = ':';
            two(at + 6, s % 60);
        }
    }
};

const SharedTexts& sharedTexts()
{
    static const SharedTexts texts;
    return texts;
}

// The place of text in the shared table of the part, or -1 when it is not there as it stands.
int sharedIndex(int part, std::string_view text)
{
    const auto digits = [&](std::size_t at, int below) {
        const unsigned hi = unsigned(text[at]) - '0', lo = unsigned(text[at + 1]) - '0';
        return hi <= 9 && lo <= 9 && int(hi * 10 + lo) < below ? int(hi * 10 + lo) : -1;
    };
    if (part == CallStore::UhrzeitText && text.size() == kClockLength && text[2] == ':') {
        const int h = digits(0, 24), m = digits(3, 60);
        return h < 0 || m < 0 ? -1 : h * 60 + m;
    }
    if (part == CallStore::DauerText && text.size() == kDurationLength && text[2] == ':' &&
        text[5] == ':') {
        const int h = digits(0, 10), m = digits(3, 60), sec = digits(6, 60);
        return h < 0 || m < 0 || sec < 0 ? -1 : h * 3600 + m * 60 + sec;
    }
    return -1;
}

} // namespace

std::string_view CallStore::utf8(const Row& row, TextPart part) const
{
    if (row.sharedTexts & (1u << part)) {
        const SharedTexts& shared = sharedTexts();
        return part == UhrzeitText
                   ? std::string_view(shared.clocks.data() + row.textLength[part] * kClockLength,
                                      kClockLength)
                   : std::string_view(shared.durations.data() +
                                          std::size_t(row.textLength[part]) * kDurationLength,
                                      kDurationLength);
    }
    std::uint32_t offset = row.textOffset;
    for (int i = 0; i < part; ++i)
        if (!(row.sharedTexts & (1u << i)))
            offset += row.textLength[i];
    return std::string_view(m_text.data() + offset, row.textLength[part]);
}

QString CallStore::text(const Row& row, TextPart part) const
{
    const std::string_view t = utf8(row, part);
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

std::string_view CallStore::clock(const Row& row) const
{
    const std::string_view t = utf8(row, UhrzeitText);
    std::size_t i = 0;
    int units = 0;
    while (i < t.size()) {
        const unsigned char b = static_cast<unsigned char>(t[i]);
        const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        const int need = length == 4 ? 2 : 1;
        if (units + need > 5)
            break;
        units += need;
        i += length;
    }
    return t.substr(0, std::min(i, t.size()));
}

QString CallStore::clockText(const Row& row) const
{
    const std::string_view t = clock(row);
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

StoredCall CallStore::call(const Row& row) const
{
    const auto present = [&](CallColumn c) { return !isNull(row, c); };
    StoredCall call;
    if (present(Datum))
        call.datum = QDate::fromJulianDay(row.julianDay);
    call.uhrzeit = clock(row);
    call.dauer = utf8(row, DauerText);
    if (present(Nst))
        call.nst = row.nst;
    call.rufnummer = utf8(row, RufnummerText);
    if (present(Einheiten))
        call.einheiten = row.units;
    if (present(Betrag))
        call.betrag = row.amount;
    call.isPrivate = isPrivate(row);
    return call;
}

namespace {

constexpr CallColumn kTextColumns[3] = {Uhrzeit, Dauer, Rufnummer};

// The typed values of a call packed into a row (its text offset left to the caller), with the
// number of text bytes it needs; fails when a text is too long for the row.
Result<std::size_t> pack(std::span<const FieldValue, CallColumnCount> values, CallStore::Row& row)
{
    row = CallStore::Row{};
    row.seconds = -1;
    std::size_t textBytes = 0;
    for (int part = 0; part < 3; ++part) {
        const FieldValue& v = values[kTextColumns[part]];
        if (v.isNull()) {
            row.nulls |= CallStore::nullBit(kTextColumns[part]);
            continue;
        }
        if (const int shared = sharedIndex(part, v.text); shared >= 0) {
            row.sharedTexts |= std::uint8_t(1u << part);
            row.textLength[part] = std::uint16_t(shared);
            continue;
        }
        if (v.text.size() > 0xFFFF)
            return Error{QStringLiteral("Spalte %1: der Text ist länger als 65535 Bytes.")
                             .arg(callFields()[kTextColumns[part]].Name)};
        row.textLength[part] = std::uint16_t(v.text.size());
        textBytes += v.text.size();
    }
    const auto number = [&](CallColumn c, auto& target) {
        if (values[c].isNull())
            row.nulls |= CallStore::nullBit(c);
        else
            target = std::remove_reference_t<decltype(target)>(values[c].number);
    };
    number(Datum, row.julianDay);
    number(Nst, row.nst);
    number(Einheiten, row.units);
    number(Betrag, row.amount);
    if (!values[Dauer].isNull())
        row.seconds = parseDuration(values[Dauer].text).value_or(-1);
    return textBytes;
}

void copyTexts(std::span<const FieldValue, CallColumnCount> values, const CallStore::Row& row,
               char* out)
{
    for (int part = 0; part < 3; ++part) {
        if (row.sharedTexts & (1u << part))
            continue;
        const std::string_view t = values[kTextColumns[part]].text;
        if (!t.empty())
            std::memcpy(out, t.data(), t.size());
        out += t.size();
    }
}

constexpr std::size_t kMaxText = std::numeric_limits<std::uint32_t>::max();

} // namespace

CallStore::TextPool::TextPool(const TextPool& other)
{
    *this = other;
}

CallStore::TextPool& CallStore::TextPool::operator=(const TextPool& other)
{
    if (this == &other)
        return *this;
    clear();
    if (other.m_size) {
        if (!reserve(other.m_size))
            throw std::bad_alloc();
        std::memcpy(m_data, other.m_data, other.m_size);
        m_size = other.m_size;
    }
    return *this;
}

CallStore::TextPool::TextPool(TextPool&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

CallStore::TextPool& CallStore::TextPool::operator=(TextPool&& other) noexcept
{
    if (this != &other) {
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

CallStore::TextPool::~TextPool()
{
    std::free(m_data);
}

bool CallStore::TextPool::reserve(std::size_t bytes)
{
    if (bytes <= m_capacity)
        return true;
    auto* grown = static_cast<char*>(std::realloc(m_data, bytes));
    if (!grown)
        return false;
    m_data = grown;
    m_capacity = bytes;
    return true;
}

char* CallStore::TextPool::extend(std::size_t bytes)
{
    if (m_size + bytes > m_capacity &&
        !reserve(std::max(m_size + bytes, std::max<std::size_t>(m_capacity * 2, 4096))))
        return nullptr;
    char* at = m_data + m_size;
    m_size += bytes;
    return at;
}

void CallStore::TextPool::shrinkToFit()
{
    if (m_size == m_capacity)
        return;
    if (m_size == 0) {
        clear();
        return;
    }
    if (auto* shrunk = static_cast<char*>(std::realloc(m_data, m_size))) {
        m_data = shrunk;
        m_capacity = m_size;
    }
}

void CallStore::TextPool::clear()
{
    std::free(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
}

Status CallStore::append(std::span<const FieldValue, CallColumnCount> values)
{
    Row row;
    auto textBytes = pack(values, row);
    if (!textBytes)
        return Error{textBytes.error()};
    if (m_rows.size() >= std::numeric_limits<std::uint32_t>::max() - 1 ||
        m_text.size() + *textBytes > kMaxText)
        return Error{QStringLiteral("Die Tabelle hat zu viele Zeilen.")};
    row.textOffset = std::uint32_t(m_text.size());
    if (*textBytes != 0) {
        char* out = m_text.extend(*textBytes);
        if (!out)
            return Error{QStringLiteral("Für die Verbindungen reicht der Speicher nicht.")};
        copyTexts(values, row, out);
    }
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
    if (const std::size_t bytes = later.m_text.size(); bytes != 0) {
        char* out = m_text.extend(bytes);
        if (!out)
            throw std::bad_alloc();
        std::memcpy(out, later.m_text.data(), bytes);
    }
    later.clear();
}

void CallStore::reserve(std::size_t rows, std::size_t textBytes)
{
    m_rows.reserve(rows);
    (void)m_text.reserve(textBytes); // only room ahead: append grows it when this fails
}

void CallStore::clear()
{
    m_rows.clear();
    m_text.clear();
}

void CallStore::squeeze()
{
    // A little room left is cheaper than copying every row once more; the texts shrink in place.
    if (m_rows.capacity() - m_rows.size() > m_rows.size() / 128)
        m_rows.shrink_to_fit();
    m_text.shrinkToFit();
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

// Fills one store from several parts of a table at once: each part writes its rows into a slice
// of the rows fixed beforehand and its texts into blocks claimed from one text pool reserved
// up front, so that nothing is copied afterwards but the rows closing the gaps.
class PartedFill
{
public:
    struct Part
    {
        RowRange range;
        std::size_t filled = 0;
        std::int64_t seen = 0; // rows kept or skipped
        SkippedRows skipped;
        bool failed = false;
    };

    PartedFill(CallStore& calls, std::size_t rows, std::size_t textCapacity, int parts)
        : m_calls(calls), m_textCapacity(textCapacity),
          // Small enough that the parts' last blocks leave the pool room to spare.
          m_block(std::clamp<std::size_t>(textCapacity / (16 * std::size_t(parts)), 256, 64 * 1024))
    {
        m_calls.clear();
        m_calls.m_rows.resize(rows);
        m_ready = m_calls.m_text.reserve(textCapacity);
    }

    bool ready() const { return m_ready; }

    void read(const QString& path, const QString& table, Part& part)
    {
        DataControl own;
        own.DatabaseName = path;
        own.RecordSource = table;
        own.ReadOnly = true;
        own.Range = part.range;
        auto set = own.Refresh() ? own.recordset() : Result<Recordset*>(Error{QString()});
        if (!set) {
            part.failed = true;
            return;
        }
        CallReader reader(**set);
        if (!reader.start()) {
            part.failed = true;
            return;
        }
        CallStore::Row* rows = m_calls.m_rows.data() + (part.range.first - m_firstRowid);
        const auto room = std::size_t(part.range.last - part.range.first + 1);
        char* block = nullptr;
        std::size_t left = 0;
        for (;;) {
            auto next = reader.next();
            if (!next) {
                part.failed = true;
                break;
            }
            if (!*next)
                break;
            if (part.filled >= room) {
                part.failed = true; // more rows than rowids: read it whole
                break;
            }
            CallStore::Row& row = rows[part.filled];
            auto textBytes = pack(reader.call(), row);
            if (!textBytes) {
                reader.skip(textBytes.error());
                continue;
            }
            if (*textBytes != 0) {
                if (*textBytes > left) {
                    left = std::max(*textBytes, m_block);
                    const std::size_t at = m_claimed.fetch_add(left);
                    if (at + left > m_textCapacity) {
                        part.failed = true; // the pool was too small: read it whole
                        break;
                    }
                    block = m_calls.m_text.data() + at;
                }
                row.textOffset = std::uint32_t(block - m_calls.m_text.data());
                copyTexts(reader.call(), row, block);
                block += *textBytes;
                left -= *textBytes;
            }
            ++part.filled;
        }
        reader.finish();
        part.skipped = reader.skipped();
        part.skipped.append(set.value()->damaged());
        part.seen = std::int64_t(part.filled) + part.skipped.count;
    }

    void setFirstRowid(std::int64_t first) { m_firstRowid = first; }

    // Closes the gaps that skipped rows left between the slices.
    void finish(std::span<const Part> parts)
    {
        std::size_t to = 0;
        for (const Part& part : parts) {
            const auto from = std::size_t(part.range.first - m_firstRowid);
            if (from != to)
                std::memmove(m_calls.m_rows.data() + to, m_calls.m_rows.data() + from,
                             part.filled * sizeof(CallStore::Row));
            to += part.filled;
        }
        m_calls.m_rows.resize(to);
        m_calls.m_text.resize(std::min(m_claimed.load(), m_textCapacity));
    }

private:
    CallStore& m_calls;
    std::size_t m_textCapacity;
    std::size_t m_block;
    std::atomic<std::size_t> m_claimed{0};
    std::int64_t m_firstRowid = 0;
    bool m_ready = false;
};

namespace {

// A part is worth a thread of its own from this many rows on.
constexpr qint64 kRowsPerPart = 25000;

std::optional<SkippedRows> readInParts(DataControl& data, std::pair<qint64, qint64> rowids,
                                       int readers, CallStore& calls)
{
    const qint64 rows = rowids.second - rowids.first + 1;
    auto fileBytes = data.fileBytes();
    if (!fileBytes || *fileBytes <= 0)
        return std::nullopt;
    // The texts of the table are stored in it: the file's size bounds them (a pool that does
    // not suffice, as with a file in UTF-16, ends in the plain reading).
    PartedFill fill(calls, std::size_t(rows),
                    std::min<std::size_t>(std::size_t(*fileBytes), kMaxText), readers);
    if (!fill.ready())
        return std::nullopt;
    fill.setFirstRowid(rowids.first);
    std::vector<PartedFill::Part> parts(static_cast<std::size_t>(readers));
    for (int r = 0; r < readers; ++r) {
        const qint64 first = rowids.first + rows * r / readers;
        const qint64 last = rowids.first + rows * (r + 1) / readers - 1;
        parts[std::size_t(r)].range = RowRange{first, last, first - rowids.first};
    }
    // Each part reads in a snapshot of its own: they are the same file when no other program
    // committed in between. The control's own scan holds none meanwhile, so that its
    // data_version sees every commit.
    if (auto set = data.recordset())
        (*set)->finish();
    const auto before = data.dataVersion();
    std::vector<std::thread> threads;
    for (PartedFill::Part& part : parts) {
        try {
            threads.emplace_back([&fill, &data, &part] {
                try {
                    fill.read(data.DatabaseName, data.RecordSource, part);
                } catch (const std::exception&) {
                    part.failed = true; // out of memory: the plain reading says so
                }
            });
        } catch (const std::system_error&) {
            part.failed = true; // no thread to be had
        }
    }
    for (std::thread& t : threads)
        t.join();
    const auto after = data.dataVersion();
    if (!before || !after || *before != *after)
        return std::nullopt;
    std::int64_t seen = 0;
    for (const PartedFill::Part& part : parts) {
        if (part.failed)
            return std::nullopt;
        seen += part.seen;
    }
    // Row numbers in messages count from the first rowid; with gaps between the rowids they
    // would be wrong, so a table with gaps and unreadable rows is read the plain way.
    SkippedRows skipped;
    for (const PartedFill::Part& part : parts)
        skipped.append(part.skipped);
    if (seen != rows && !skipped.empty())
        return std::nullopt;
    fill.finish(parts);
    return skipped;
}

} // namespace

Result<SkippedRows> readCalls(DataControl& data, CallStore& calls, int readers)
{
    if (postgres::ServerDatabase* server = data.server())
        return server->readCalls(calls);
    auto set = data.recordset();
    if (!set)
        return Error{set.error()};
    std::optional<std::pair<qint64, qint64>> rowids;
    if (readers != 1)
        if (auto bounds = data.rowidBounds(); bounds && *bounds)
            rowids = **bounds;
    const qint64 rows = rowids ? rowids->second - rowids->first + 1 : 0;
    if (readers <= 0)
        readers = int(
            std::min<qint64>(std::clamp(QThread::idealThreadCount(), 1, 8), rows / kRowsPerPart));
    readers = int(std::min<qint64>(readers, rows));
    // A table with large rowids of its own must not reserve a row for every number between.
    if (readers >= 2 && rows <= (*set)->sizeHint())
        if (auto parted = readInParts(data, *rowids, readers, calls))
            return *parted;
    return readCalls(**set, calls);
}

} // namespace orvan::store
