/*
 * Turns calls into digests, records the digests of each import in the database, and reads them
 * back as one history with the counts of all imports joined. recordImport writes one row for the
 * import and one for each run of equal digests; readImportHistory loads both tables and leaves the
 * joining to sumImportedCalls. Reading and recording belong in the same transaction, since the
 * tables are locked only when one is open.
 */
#include "store/ImportRecord.h"

#include "store/DataControl.h"
#include "store/Schema.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace orvan::store {

namespace {

Error unreadable(const QString& reason)
{
    return Error{
        QStringLiteral("Die Aufzeichnung früherer Importe ist nicht lesbar: %1").arg(reason)};
}

} // namespace

CallDigester::CallDigester() : m_hash(QCryptographicHash::Blake2b_256) {}

CallDigest CallDigester::digest(const CallTexts& texts)
{
    // Each text with its length before it, so that no two lists of texts run together alike;
    // hashed in one piece (a call's texts fit the buffer; longer ones take a larger one).
    qsizetype size = 0;
    // Seven texts take 28 bytes for their lengths, so the 512 bytes below hold 242 characters in
    // all before m_bytes is used.
    for (const QString& text : texts)
        size += qsizetype(sizeof(std::uint32_t)) + text.size() * qsizetype(sizeof(QChar));
    char small[512];
    if (size > qsizetype(sizeof small))
        m_bytes.resize(size);
    char* const start = size > qsizetype(sizeof small) ? m_bytes.data() : small;
    char* at = start;
    for (const QString& text : texts) {
        // Without the lengths, the texts "ab", "c" and "a", "bc" would give the same bytes.
        // Digests are kept in the database, so another order, layout or hash would make recorded
        // calls look new.
        const std::uint32_t length = std::uint32_t(text.size());
        std::memcpy(at, &length, sizeof length);
        at += sizeof length;
        std::memcpy(at, text.constData(), size_t(text.size()) * sizeof(QChar));
        at += size_t(text.size()) * sizeof(QChar);
    }
    m_hash.reset();
    m_hash.addData(QByteArrayView(start, size));
    const QByteArrayView result = m_hash.resultView();
    CallDigest d;
    // Only the first 16 of the 32 hash bytes are kept. They are copied out because the view points
    // into m_hash, which the next call resets.
    std::memcpy(&d.first, result.data(), sizeof d.first);
    std::memcpy(&d.second, result.data() + sizeof d.first, sizeof d.second);
    return d;
}

std::int64_t newImportNumber()
{
    std::int64_t number = 0;
    // The shift clears the top bit, so the 64 random bits never turn negative; a zero is drawn
    // again.
    while (number <= 0)
        number = std::int64_t(QRandomGenerator::system()->generate64() >> 1);
    return number;
}

void sumImportedCalls(ImportHistory& history)
{
    std::map<std::int64_t, size_t> order;
    for (size_t i = 0; i < history.imports.size(); ++i)
        order.emplace(history.imports[i].number, i);
    // Place of an import in the history's order. A number without an import row ranks after the
    // known ones, so it is named as the earliest only when no known import stored the call.
    const auto rank = [&](std::int64_t import) {
        const auto at = order.find(import);
        return at == order.end() ? order.size() : at->second;
    };
    std::vector<ImportedCall>& calls = history.calls;
    std::sort(calls.begin(), calls.end(), [&](const ImportedCall& a, const ImportedCall& b) {
        return a.digest != b.digest ? a.digest < b.digest : rank(a.import) < rank(b.import);
    });
    // Joins equal neighbours in place; kept never passes i, so no unread row is overwritten. The
    // first row of a group keeps its import number, which the sort made the earliest. Digest A
    // with counts 2 and 1 followed by B with 1 becomes A with 3 and B with 1.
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
    Database* db = data.database();
    if (!db)
        return unreadable(QStringLiteral("Es ist keine Datenbank geöffnet."));
    for (const QString& table : {kImportTable, kImportCallTable}) {
        auto exists = db->hasTable(table);
        if (!exists)
            return unreadable(exists.error());
        // One missing table counts as no history at all, even when the other exists.
        if (!*exists)
            return history;
    }
    // Inside an import's transaction: another import waits until this one has recorded.
    if (db->inTransaction())
        if (Status s = db->lockTables({kImportTable, kImportCallTable}); !s)
            return unreadable(s.error());
    // The order matters: sumImportedCalls takes an import's position in this list as its age.
    // Imports of the same second are ordered by number.
    auto imports = db->query("SELECT \"Nr\", \"Datei\", \"Zeitpunkt\" FROM \"Importe\" ORDER BY "
                             "\"Zeitpunkt\", \"Nr\"");
    if (!imports)
        return unreadable(imports.error());
    for (const ResultRow& row : *imports) {
        const auto number = row.number(0);
        if (!number)
            return unreadable(QStringLiteral("die Nummer eines Imports ist keine Zahl."));
        history.imports.push_back({*number, row.text(1), row.text(2)});
    }
    auto calls =
        db->query("SELECT \"Import\", \"Inhalt1\", \"Inhalt2\", \"Anzahl\" FROM \"Importzeilen\"");
    if (!calls)
        return unreadable(calls.error());
    history.calls.reserve(calls->size());
    for (const ResultRow& row : *calls) {
        const auto import = row.number(0);
        const auto first = row.number(1);
        const auto second = row.number(2);
        const auto count = row.number(3);
        if (!import || !first || !second || !count)
            return unreadable(QStringLiteral("eine Zeile der Tabelle \"Importzeilen\" ist keine "
                                             "Zahl."));
        history.calls.push_back({{*first, *second}, *count, *import});
    }
    sumImportedCalls(history);
    return history;
}

Result<std::int64_t> recordImport(DataControl& data, const ImportRecord& import,
                                  const std::vector<CallDigest>& stored)
{
    Database* db = data.database();
    if (!db)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    for (const QString& table : {kImportTable, kImportCallTable})
        if (Status s = db->ensureTable(table); !s)
            return Error{s.error()};
    const std::int64_t number = newImportNumber();
    if (auto added = db->run("INSERT INTO \"Importe\" (\"Nr\", \"Datei\", \"Kennung\", "
                             "\"Zeilen\", \"Gespeichert\", \"Zeitpunkt\") VALUES ($1, $2, $3, "
                             "$4, $5, $6)",
                             {number, import.file, import.contentId, import.rows, import.stored,
                              QDateTime::currentDateTime().toString(Qt::ISODate)});
        !added)
        return Error{added.error()};
    // Equal calls counted in one row.
    std::vector<Values> rows;
    // The list has to be sorted, as only neighbours are joined: A, A, B gives rows with counts 2
    // and 1, while A, B, A would give three rows.
    for (size_t i = 0; i < stored.size();) {
        size_t equal = i + 1;
        while (equal < stored.size() && stored[equal] == stored[i])
            ++equal;
        rows.push_back({number, stored[i].first, stored[i].second, std::int64_t(equal - i)});
        i = equal;
    }
    if (Status s = db->insertRows(kImportCallTable,
                                  {QStringLiteral("Import"), QStringLiteral("Inhalt1"),
                                   QStringLiteral("Inhalt2"), QStringLiteral("Anzahl")},
                                  rows);
        !s)
        return Error{s.error()};
    return number;
}

} // namespace orvan::store
