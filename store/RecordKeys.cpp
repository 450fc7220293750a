#include "store/RecordKeys.h"

#include "store/Schema.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>
#include <vector>

namespace orvan::store {

namespace {

using Step = sql::Statement::Step;

bool tableExists(const sql::Connection& db)
{
    const Result<bool> has = db.hasTable(QStringLiteral("Satzkennungen"));
    return has && *has;
}

} // namespace

Status createRecordKeyTable(sql::Connection& db)
{
    static const std::string create =
        schema::sqliteCreate(*schema::table(kRecordKeyTable)).toStdString();
    return db.exec(create.c_str());
}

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

Result<RecordKeys> RecordKeys::load(const sql::Connection& db, const QString& source)
{
    RecordKeys keys;
    keys.m_source = source;
    if (!tableExists(db))
        return keys;
    auto query = sql::Statement::prepare(
        db, "SELECT Inhalt1, Inhalt2, Anzahl FROM \"Satzkennungen\" WHERE Quelle = ?1");
    if (!query)
        return Error{query.error()};
    query->bindText(1, source);
    Step step;
    while ((step = query->step()) == Step::Row)
        keys.m_counts[{query->columnInt(0), query->columnInt(1)}].stored = query->columnInt(2);
    if (step == Step::Error)
        return Error{query->error()};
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

Status RecordKeys::save(sql::Connection& db) const
{
    // Counts added write what this take-over stored on top of what is there.
    auto insert = sql::Statement::prepare(
        db, m_adding ? "INSERT INTO \"Satzkennungen\" (Quelle, Inhalt1, Inhalt2, Anzahl) VALUES "
                       "(?1, ?2, ?3, ?4) ON CONFLICT (Quelle, Inhalt1, Inhalt2) DO UPDATE SET "
                       "Anzahl = Anzahl + excluded.Anzahl"
                     : "INSERT INTO \"Satzkennungen\" (Quelle, Inhalt1, Inhalt2, Anzahl) VALUES "
                       "(?1, ?2, ?3, ?4) ON CONFLICT (Quelle, Inhalt1, Inhalt2) DO UPDATE SET "
                       "Anzahl = excluded.Anzahl");
    if (!insert)
        return Error{insert.error()};
    insert->bindText(1, m_source);
    // In the order of the table's key, so that each row goes in beside the one before rather
    // than at a random page of the index.
    std::vector<std::pair<Digest, std::int64_t>> raised;
    for (const auto& [digest, count] : m_counts)
        if (count.raised)
            raised.emplace_back(digest, count.seen);
    std::sort(raised.begin(), raised.end(), [](const auto& a, const auto& b) {
        return std::pair(a.first.first, a.first.second) < std::pair(b.first.first, b.first.second);
    });
    for (const auto& [digest, seen] : raised) {
        insert->bindInt(2, digest.first);
        insert->bindInt(3, digest.second);
        insert->bindInt(4, seen);
        if (insert->step() != Step::Done)
            return Error{insert->error()};
        insert->rewind();
    }
    return {};
}

} // namespace orvan::store
