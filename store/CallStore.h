#pragma once

#include "common/Result.h"
#include "store/CallTable.h"
#include "store/Convert.h"
#include "store/DataControl.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvan::store {

// One stored call as the exports hand it out: its values, its texts as they stand in the store
// (UTF-8), the start time as the lists show it.
struct StoredCall
{
    std::optional<QDate> datum;
    std::string_view uhrzeit;
    std::string_view dauer;
    std::optional<std::int16_t> nst;
    std::string_view rufnummer; // the whole number
    std::optional<std::int16_t> einheiten;
    std::optional<convert::Amount> betrag;
    bool isPrivate = false; // its number is never shown in full (store/Privacy.h)
};

// Calls held packed: a fixed row of typed values (32 bytes) and the three texts in one pool,
// so that a million calls take a few dozen megabytes and sort quickly.
class CallStore
{
public:
    struct Row
    {
        std::int64_t amount;
        std::int32_t julianDay;
        std::uint32_t textOffset; // Uhrzeit, Dauer, Rufnummer follow each other in the pool
        std::int32_t seconds;     // of the duration; -1 when it is no h:mm:ss
        std::int16_t nst;
        std::int16_t units;
        // A text's length in the pool; for a text held in the shared table of the usual clock
        // times and durations (its bit in sharedTexts), its place in that table.
        std::uint16_t textLength[3];
        std::uint8_t nulls; // nullBit(column) for each empty value
        std::uint8_t sharedTexts;
    };
    enum TextPart { UhrzeitText, DauerText, RufnummerText };

    static constexpr std::uint8_t nullBit(CallColumn column) { return std::uint8_t(1u << column); }
    static bool isNull(const Row& row, CallColumn column) { return row.nulls & nullBit(column); }
    // A private call, marked above the seven columns' bits once the calls are read
    // (store/Privacy.h: markPrivateRows).
    static constexpr std::uint8_t kPrivateBit = 0x80;
    static bool isPrivate(const Row& row) { return row.nulls & kPrivateBit; }
    void setPrivate(std::size_t index, bool isPrivate)
    {
        m_rows[index].nulls = std::uint8_t(isPrivate ? m_rows[index].nulls | kPrivateBit
                                                     : m_rows[index].nulls & ~kPrivateBit);
    }

    std::size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    const Row& row(std::size_t index) const { return m_rows[index]; }
    const std::vector<Row>& rows() const { return m_rows; }
    std::string_view utf8(const Row& row, TextPart part) const;
    QString text(const Row& row, TextPart part) const;
    // The start time as the lists and exports show it: the stored text's first five
    // characters ("hh:mm" of "hh:mm:ss"), counted in UTF-16 units and never cut inside one.
    std::string_view clock(const Row& row) const;
    QString clockText(const Row& row) const;
    StoredCall call(const Row& row) const;

    // Adds one call from the values of a record set row, indexed by call column. Fails, and
    // adds nothing, when a text is longer than 65535 bytes or the store is full.
    Status append(std::span<const FieldValue, CallColumnCount> values);
    // Moves the calls of a later part of the same table behind these.
    void append(CallStore&& later);
    void reserve(std::size_t rows, std::size_t textBytes);
    std::size_t textBytes() const { return m_text.size(); }
    void clear();
    void squeeze();
    std::size_t memoryUsage() const;

private:
    friend class PartedFill;

    // UTF-8 bytes in one block that grows and shrinks in place where the system allows it
    // (realloc of a large block remaps its pages), so that no second copy is ever resident.
    class TextPool
    {
    public:
        TextPool() = default;
        TextPool(const TextPool& other);
        TextPool& operator=(const TextPool& other);
        TextPool(TextPool&& other) noexcept;
        TextPool& operator=(TextPool&& other) noexcept;
        ~TextPool();

        const char* data() const { return m_data; }
        char* data() { return m_data; }
        std::size_t size() const { return m_size; }
        std::size_t capacity() const { return m_capacity; }
        bool reserve(std::size_t bytes);
        // Room for bytes more at the end; nullptr when memory runs out.
        char* extend(std::size_t bytes);
        void resize(std::size_t bytes) { m_size = bytes; } // within the capacity
        void shrinkToFit();
        void clear();

    private:
        char* m_data = nullptr;
        std::size_t m_size = 0;
        std::size_t m_capacity = 0;
    };

    std::vector<Row> m_rows;
    TextPool m_text;
};

// Reads the call columns of a record set row by row. A row with a value that does not
// convert is skipped and counted; only a failure of the file itself ends the reading.
class CallReader
{
public:
    explicit CallReader(Recordset& set);

    // Fails when the table lacks one of the call columns.
    Status start();
    // Moves to the next readable row: true on a row, false at the end.
    Result<bool> next();
    // The current row's values by call column.
    std::span<const FieldValue, CallColumnCount> call() const { return m_call; }
    std::int64_t rowNumber() const { return m_set.rowNumber(); }
    const SkippedRows& skipped() const { return m_skipped; }
    // Counts the current row as unreadable after all (a caller could not keep it).
    void skip(const QString& reason);
    void finish() { m_set.finish(); }

private:
    Recordset& m_set;
    std::array<int, CallColumnCount> m_column{};
    std::array<FieldValue, CallColumnCount> m_call{};
    SkippedRows m_skipped;
    bool m_started = false;
};

// Reads every readable row of the record set into calls (which is emptied first).
Result<SkippedRows> readCalls(Recordset& set, CallStore& calls);

// The same for the open table of data, read in parts side by side when it is large: each part
// through a read-only connection of its own, into one store, in table order. readers 0 picks
// one part per core (at most 8) for a table of 50 000 rows or more; anything that stops a part
// reads the table once more the plain way, so the result is the same.
Result<SkippedRows> readCalls(DataControl& data, CallStore& calls, int readers = 0);

} // namespace orvan::store
