#include "store/RecordKeys.h"

#include "store/Schema.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>
#include <vector>

namespace orvan::store {

RecordKeys::Digest RecordKeys::digestOf(const QByteArray& key)
{
    // One hash object for every key: a million keys are digested without an allocation each.
    thread_local QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.reset();
    hash.addData(key);
    const QByteArrayView result = hash.resultView();
    Digest d;
    std::memcpy(&d.first, result.data(), 8);
    std::memcpy(&d.second, result.data() + 8, 8);
    return d;
}

Result<RecordKeys> RecordKeys::load(Database& db, const QString& source)
{
    RecordKeys keys;
    keys.m_source = source;
    auto has = db.hasTable(kRecordKeyTable);
    if (!has)
        return Error{has.error()};
    if (!*has)
        return keys;
    auto rows = db.query("SELECT \"Inhalt1\", \"Inhalt2\", \"Anzahl\" FROM \"Satzkennungen\" "
                         "WHERE \"Quelle\" = $1",
                         {source});
    if (!rows)
        return Error{rows.error()};
    for (const ResultRow& row : *rows) {
        const auto first = row.number(0);
        const auto second = row.number(1);
        const auto count = row.number(2);
        if (!first || !second || !count)
            return Error{QStringLiteral("Eine Zeile der Tabelle \"%1\" ist keine Zahl.")
                             .arg(kRecordKeyTable)};
        keys.m_counts[{*first, *second}].stored = *count;
    }
    return keys;
}

RecordKeys RecordKeys::adding(const QString& source)
{
    RecordKeys keys;
    keys.m_source = source;
    keys.m_adding = true;
    return keys;
}

RecordKeys::Count& RecordKeys::countOf(const QByteArray& key)
{
    // stored and notStored follow nextIsStored of the same key: its digest is made once.
    if (!m_last || key != m_lastKey) {
        m_lastKey = key;
        m_last = &m_counts[digestOf(key)];
    }
    return *m_last;
}

bool RecordKeys::nextIsStored(const QByteArray& key)
{
    Count& c = countOf(key);
    return ++c.seen <= c.stored && !m_adding;
}

void RecordKeys::stored(const QByteArray& key)
{
    countOf(key).raised = true;
}

void RecordKeys::notStored(const QByteArray& key)
{
    --countOf(key).seen;
}

Status RecordKeys::save(Database& db) const
{
    static constexpr const char* kSet =
        "INSERT INTO \"Satzkennungen\" (\"Quelle\", \"Inhalt1\", \"Inhalt2\", \"Anzahl\") "
        "VALUES ($1, $2, $3, $4) ON CONFLICT (\"Quelle\", \"Inhalt1\", \"Inhalt2\") DO UPDATE "
        "SET \"Anzahl\" = excluded.\"Anzahl\"";
    static constexpr const char* kAdd =
        "INSERT INTO \"Satzkennungen\" (\"Quelle\", \"Inhalt1\", \"Inhalt2\", \"Anzahl\") "
        "VALUES ($1, $2, $3, $4) ON CONFLICT (\"Quelle\", \"Inhalt1\", \"Inhalt2\") DO UPDATE "
        "SET \"Anzahl\" = \"Satzkennungen\".\"Anzahl\" + excluded.\"Anzahl\"";
    // In the order of the table's key, so that each row goes in beside the one before rather
    // than at a random page of the index.
    std::vector<std::pair<Digest, std::int64_t>> raised;
    for (const auto& [digest, count] : m_counts)
        if (count.raised)
            raised.emplace_back(digest, count.seen);
    std::sort(raised.begin(), raised.end(), [](const auto& a, const auto& b) {
        return std::pair(a.first.first, a.first.second) < std::pair(b.first.first, b.first.second);
    });
    const Value source(m_source);
    Values values(4);
    values[0] = source;
    for (const auto& [digest, seen] : raised) {
        values[1] = digest.first;
        values[2] = digest.second;
        values[3] = seen;
        // Counts added write what this take-over stored on top of what is there.
        if (auto added = db.run(m_adding ? kAdd : kSet, values); !added)
            return Error{added.error()};
    }
    return {};
}

} // namespace orvan::store
