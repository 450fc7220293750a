#pragma once

#include "common/Result.h"
#include "store/CallTable.h"
#include "store/Sqlite.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <compare>
#include <cstdint>
#include <vector>

// What the imports of old databases stored, recorded by content in two tables of the call
// database, so that an old database imported again (after it changed, or as a renamed copy)
// stores only the calls that no import stored yet. A call is known by a digest of its seven
// texts; equal calls are counted, so that two equal calls in one file stay two calls. Both
// tables are defined in the schema list (store/Schema.h), for every engine the store has.
namespace orvan::store {

// One row an import: when, from which file, how many rows it read and stored.
inline const QString kImportTable = QStringLiteral("Importe");
// One row a distinct call: its digest, how many equal calls imports stored, and the import that
// stored the first of them.
inline const QString kImportCallTable = QStringLiteral("Importzeilen");

// Makes both tables where they are missing: createCallDatabase in a new file, the first import
// in a database made before them.
Status createImportTables(sql::Connection& db);

// 128 bits of a call's content: two calls with other texts have other digests.
struct CallDigest
{
    std::int64_t first = 0;
    std::int64_t second = 0;
    auto operator<=>(const CallDigest&) const = default;
};

// Digests calls one after another.
class CallDigester
{
public:
    CallDigester();
    CallDigest digest(const CallTexts& texts);

private:
    QCryptographicHash m_hash;
    QByteArray m_bytes;
};

struct ImportedCall
{
    CallDigest digest;
    std::int64_t count = 0;  // equal calls stored by imports
    std::int64_t import = 0; // the import that stored the first of them
};

// A recorded call whose count an import raised, from the count it read.
struct RaisedCount
{
    CallDigest digest;
    std::int64_t from = 0;
    std::int64_t to = 0;
};

struct EarlierImport
{
    std::int64_t number = 0;
    QString file; // the absolute path it was read from
    QString time; // ISO 8601, local time
};

struct ImportHistory
{
    std::vector<EarlierImport> imports; // by number
    std::vector<ImportedCall> calls;    // by digest
};

class DataControl;

// What the database records, a file's or a server's; nothing for a file without the tables.
Result<ImportHistory> readImportHistory(DataControl& data);

struct ImportRecord
{
    QString file;      // the absolute path
    QString contentId; // what the file's content is known by
    std::int64_t rows = 0;
    std::int64_t stored = 0;
};

// Records one import in the transaction open on the database, with a file's tables made if
// missing, and gives its number. Then the calls whose count it raised: raised holds calls the
// history knew; added the digests of the calls it stored that are new to the history, sorted,
// each as often as it stored such a call. They are filed under this import. On a server,
// another import that recorded one of these calls first, raised one of these counts or took the
// import's number makes this one fail as a conflict (ServerDatabase::lastWasConflict).
Result<std::int64_t> recordImport(DataControl& data, const ImportRecord& import,
                                  const std::vector<RaisedCount>& raised,
                                  const std::vector<CallDigest>& added);

} // namespace orvan::store
