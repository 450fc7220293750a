#include "store/RecordKeys.h"

#include "store/Schema.h"

#include <QCryptographicHash>

#include <cstring>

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
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256);
    Digest d;
    std::memcpy(&d.first, hash.constData(), 8);
    std::memcpy(&d.second, hash.constData() + 8, 8);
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

bool RecordKeys::nextIsStored(const QByteArray& key)
{
    Count& c = m_counts[digestOf(key)];
    return ++c.seen <= c.stored && !m_adding;
}

void RecordKeys::stored(const QByteArray& key)
{
    m_counts[digestOf(key)].raised = true;
}

void RecordKeys::notStored(const QByteArray& key)
{
    --m_counts[digestOf(key)].seen;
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
    for (const auto& [digest, count] : m_counts) {
        if (!count.raised)
            continue;
        insert->bindInt(2, digest.first);
        insert->bindInt(3, digest.second);
        insert->bindInt(4, count.seen);
        if (insert->step() != Step::Done)
            return Error{insert->error()};
        insert->rewind();
    }
    return {};
}

} // namespace orvan::store
