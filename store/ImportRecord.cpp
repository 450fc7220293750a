/*
 * Recognises calls that earlier imports stored by a 128-bit digest of their texts, with a count
 * for each digest in each import. An import reads the history first, where the rows of several
 * imports for one digest are summed into one entry, and at its end records itself under a random
 * number with its sorted digests. A server database reads and records its own rows, while the SQL
 * here works on a database file. On that path nothing here begins or commits a transaction, so the
 * caller's must span both steps.
 */
#include "store/ImportRecord.h"

#include "store/DataControl.h"
#include "store/Schema.h"
#include "store/postgres/ServerDatabase.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace orvan::store {

namespace {

using Step = sql::Statement::Step;

Error unreadable(const QString& reason)
{
    return Error{
        QStringLiteral("Die Aufzeichnung früherer Importe ist nicht lesbar: %1").arg(reason)};
}

} // namespace

// Both names have to stay in the schema list, because the result of the lookup is dereferenced
// directly.
Status createImportTables(sql::Connection& db)
{
    for (const QString& name : {kImportTable, kImportCallTable}) {
        const std::string create = schema::sqliteCreate(*schema::table(name)).toStdString();
        if (Status s = db.exec(create.c_str()); !s)
            return s;
    }
    return {};
}

CallDigester::CallDigester() : m_hash(QCryptographicHash::Blake2b_256) {}

CallDigest CallDigester::digest(const CallTexts& texts)
{
    // Each text with its length before it, so that no two lists of texts run together alike;
    // hashed in one piece (a call's texts fit the buffer; longer ones take a larger one).
    qsizetype size = 0;
    for (const QString& text : texts)
        size += qsizetype(sizeof(std::uint32_t)) + text.size() * qsizetype(sizeof(QChar));
    char small[512];
    if (size > qsizetype(sizeof small))
        m_bytes.resize(size);
    char* const start = size > qsizetype(sizeof small) ? m_bytes.data() : small;
    char* at = start;
    for (const QString& text : texts) {
        // The length counts UTF-16 units, not bytes. Without it the pairs "12", "3" and "1", "23"
        // would both be hashed as "123".
        const std::uint32_t length = std::uint32_t(text.size());
        std::memcpy(at, &length, sizeof length);
        at += sizeof length;
        std::memcpy(at, text.constData(), size_t(text.size()) * sizeof(QChar));
        at += size_t(text.size()) * sizeof(QChar);
    }
    // One hash object serves call after call, so what the previous call added has to go first.
    m_hash.reset();
    m_hash.addData(QByteArrayView(start, size));
    const QByteArrayView result = m_hash.resultView();
    CallDigest d;
    // The first 16 of the hash's 32 bytes are kept. Digests are stored in the database, so another
    // hash, text order or length format would make the calls of earlier imports unrecognisable.
    std::memcpy(&d.first, result.data(), sizeof d.first);
    std::memcpy(&d.second, result.data() + sizeof d.first, sizeof d.second);
    return d;
}

std::int64_t newImportNumber()
{
    std::int64_t number = 0;
    // Shifting one bit out leaves 63, so the value fits the signed type without turning negative;
    // a zero is drawn again.
    while (number <= 0)
        number = std::int64_t(QRandomGenerator::system()->generate64() >> 1);
    return number;
}

void sumImportedCalls(ImportHistory& history)
{
    // Gives each import's place in history.imports, which must therefore be filled, oldest first,
    // before this runs. A call row whose import is not listed ranks behind the others.
    std::map<std::int64_t, size_t> order;
    for (size_t i = 0; i < history.imports.size(); ++i)
        order.emplace(history.imports[i].number, i);
    const auto rank = [&](std::int64_t import) {
        const auto at = order.find(import);
        return at == order.end() ? order.size() : at->second;
    };
    std::vector<ImportedCall>& calls = history.calls;
    std::sort(calls.begin(), calls.end(), [&](const ImportedCall& a, const ImportedCall& b) {
        return a.digest != b.digest ? a.digest < b.digest : rank(a.import) < rank(b.import);
    });
    // Within a digest the earliest import now comes first, and its number stays in the summed
    // entry: counts of 2 and 1 become one entry of 3. As kept never passes i, no unread row is
    // overwritten.
    size_t kept = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (kept > 0 && calls[kept - 1].digest == calls[i].digest)
            calls[kept - 1].count += calls[i].count;
        else
            calls[kept++] = calls[i];
    }
    calls.resize(kept);
}

Result<ImportHistory> readImportHistory(DataControl& data)
{
    ImportHistory history;
    if (postgres::ServerDatabase* server = data.server()) {
        auto rows = server->importRows();
        if (!rows)
            return unreadable(rows.error());
        history = std::move(rows).value();
        sumImportedCalls(history);
        return history;
    }
    const sql::Connection& db = data.connection();
    for (const QString& table : {kImportTable, kImportCallTable}) {
        auto exists = db.hasTable(table);
        if (!exists)
            return unreadable(exists.error());
        if (!*exists)
            return history;
    }
    // Zeitpunkt is written in whole seconds, so two imports can share one; Nr is random and then
    // only makes the order repeatable.
    auto imports = sql::Statement::prepare(
        db, "SELECT Nr, Datei, Zeitpunkt FROM \"Importe\" ORDER BY Zeitpunkt, Nr");
    if (!imports)
        return unreadable(imports.error());
    Step step;
    while ((step = imports->step()) == Step::Row)
        history.imports.push_back(
            {imports->columnInt(0), imports->columnText(1), imports->columnText(2)});
    if (step == Step::Error)
        return unreadable(imports->error());

    auto calls = sql::Statement::prepare(
        db, "SELECT Import, Inhalt1, Inhalt2, Anzahl FROM \"Importzeilen\"");
    if (!calls)
        return unreadable(calls.error());
    // The braces follow the fields of ImportedCall (digest, count, import), not the columns of the
    // SELECT.
    while ((step = calls->step()) == Step::Row)
        history.calls.push_back(
            {{calls->columnInt(1), calls->columnInt(2)}, calls->columnInt(3), calls->columnInt(0)});
    if (step == Step::Error)
        return unreadable(calls->error());
    sumImportedCalls(history);
    return history;
}

Result<std::int64_t> recordImport(DataControl& data, const ImportRecord& import,
                                  const std::vector<CallDigest>& stored)
{
    if (postgres::ServerDatabase* server = data.server())
        return server->recordImport(import, stored);
    sql::Connection& db = data.connection();
    if (Status s = createImportTables(db); !s)
        return Error{s.error()};
    const std::int64_t number = newImportNumber();
    auto insertImport = sql::Statement::prepare(
        db, "INSERT INTO \"Importe\" (Nr, Datei, Kennung, Zeilen, Gespeichert, Zeitpunkt) VALUES "
            "(?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insertImport)
        return Error{insertImport.error()};
    insertImport->bindInt(1, number);
    insertImport->bindText(2, import.file);
    insertImport->bindText(3, import.contentId);
    insertImport->bindInt(4, import.rows);
    insertImport->bindInt(5, import.stored);
    insertImport->bindText(6, QDateTime::currentDateTime().toString(Qt::ISODate));
    if (insertImport->step() != Step::Done)
        return Error{insertImport->error()};

    auto insert = sql::Statement::prepare(
        db, "INSERT INTO \"Importzeilen\" (Import, Inhalt1, Inhalt2, Anzahl) VALUES (?1, ?2, ?3, "
            "?4)");
    if (!insert)
        return Error{insert.error()};
    // Bound once for all rows, so rewind() has to keep the bindings.
    insert->bindInt(1, number);
    for (size_t i = 0; i < stored.size();) {
        // Counts a run of equal digests, which is why stored must be sorted: A, A, B gives a row
        // for A with 2 and one for B with 1.
        size_t equal = i + 1;
        while (equal < stored.size() && stored[equal] == stored[i])
            ++equal;
        insert->bindInt(2, stored[i].first);
        insert->bindInt(3, stored[i].second);
        insert->bindInt(4, std::int64_t(equal - i));
        if (insert->step() != Step::Done)
            return Error{insert->error()};
        insert->rewind();
        i = equal;
    }
    return number;
}

} // namespace orvan::store
