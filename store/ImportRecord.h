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
// texts; equal calls are counted, so that two equal calls in one file stay two calls. Each import
// adds rows of its own and changes none, so that a file's record can be copied into a server
// database beside the server's own. Both tables are in the schema list (store/Schema.h).
namespace orvan::store {

// One row an import: when, from which file, how many rows it read and stored. Its number is
// drawn at random, so that the imports of two databases never share one.
inline const QString kImportTable = QStringLiteral("Importe");
// One row for each distinct call an import stored: the import, the call's digest, and how many
// such calls it stored.
inline const QString kImportCallTable = QStringLiteral("Importzeilen");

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
    std::int64_t count = 0;  // such calls stored by imports
    std::int64_t import = 0; // the earliest import that stored one
};

struct EarlierImport
{
    std::int64_t number = 0;
    QString file; // the absolute path it was read from
    QString time; // ISO 8601, local time
};

struct ImportHistory
{
    std::vector<EarlierImport> imports; // in the order they ran
    std::vector<ImportedCall> calls;    // by digest, each once
};

class DataControl;

// What the database records, a file's or a server's; nothing for a file without the tables. Read
// inside the transaction of an import: on a server it keeps another import from recording until
// this one ends, so that the two cannot both store the same calls.
Result<ImportHistory> readImportHistory(DataControl& data);

struct ImportRecord
{
    QString file;      // the absolute path
    QString contentId; // what the file's content is known by
    std::int64_t rows = 0;
    std::int64_t stored = 0;
};

// Records one import in the transaction open on the database, with a file's tables made if
// missing: the import, and the digests of the calls it stored, sorted, each as often as it stored
// such a call. Gives the import's number.
Result<std::int64_t> recordImport(DataControl& data, const ImportRecord& import,
                                  const std::vector<CallDigest>& stored);

// The same calls as read, one row for each import and digest, summed into the history's calls.
void sumImportedCalls(ImportHistory& history);

// A new import's number: positive, drawn at random.
std::int64_t newImportNumber();

} // namespace orvan::store
