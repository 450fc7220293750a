#pragma once

#include "common/Result.h"
#include "store/Database.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <unordered_map>

// Which records of a source a database holds, so that a file read again, a later export that
// overlaps the one before or a file that only grew stores each record once. A record is known
// by its source and its key (the format's unique column, or its bytes) as a 128-bit digest;
// keys are counted as a multiset, so that two equal records in one file stay two calls. The SQL
// is plain, for every engine the store has.
namespace orvan::store {

// Made where it is missing (Database::ensureTable) at the first take-over of records from a file,
// as the names are made on their first save, so that a database without such records has none.
inline const QString kRecordKeyTable = QStringLiteral("Satzkennungen");

// The stored keys of one source, and the ones a take-over adds.
class RecordKeys
{
public:
    // What the database holds for source; nothing for a database without the table.
    static Result<RecordKeys> load(Database& db, const QString& source);
    // Counts keys up without reading what is stored: for records known to be new by other means
    // (their place in a journal whose progress is recorded), so that a long-lived source never
    // holds all its keys in memory.
    static RecordKeys adding(const QString& source);

    // Room for about n keys of this take-over.
    void reserve(size_t n) { m_counts.reserve(m_counts.size() + n); }
    // Counts the next occurrence of key in this take-over; whether one like it is stored.
    bool nextIsStored(const QByteArray& key);
    // The occurrence counted last was stored now / was not stored after all.
    void stored(const QByteArray& key);
    void notStored(const QByteArray& key);
    // Writes the counts this take-over raised, inside the caller's transaction.
    Status save(Database& db) const;

private:
    struct Digest
    {
        std::int64_t first = 0;
        std::int64_t second = 0;
        bool operator==(const Digest&) const = default;
    };
    struct DigestHash
    {
        size_t operator()(const Digest& d) const { return size_t(d.first ^ (d.second * 31)); }
    };
    struct Count
    {
        std::int64_t stored = 0; // in the database before
        std::int64_t seen = 0;   // occurrences of this take-over, stored or found stored
        bool raised = false;
    };
    static Digest digestOf(const QByteArray& key);
    Count& countOf(const QByteArray& key);

    QString m_source;
    bool m_adding = false;
    std::unordered_map<Digest, Count, DigestHash> m_counts;
    // The key asked about last and its count (the map's elements stay where they are).
    QByteArray m_lastKey;
    Count* m_last = nullptr;
};

} // namespace orvan::store
