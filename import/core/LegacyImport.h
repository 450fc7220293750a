#pragma once

#include "common/Result.h"
#include "store/Maske.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Taking the calls of an old Jet database over into the program's own database, through the
// record buffer and the take-over, so that the same rules apply as for a download.
namespace orvan::importing {

// What a file on disk is, by its first bytes.
enum class FileKind { Missing, Sqlite, Jet, Other };
FileKind fileKind(const QString& path);

// The name offered for the converted database: "<name>-neu.mdb" beside the old file.
QString convertedPath(const QString& jetPath);

struct RefusedRow
{
    int row = 0; // counted from 1 in the order the old file gives them
    QString reason;
};

struct ImportOutcome
{
    int rows = 0;          // rows in the old table
    int stored = 0;        // stored by this import
    int alreadyStored = 0; // stored by an earlier import of the same file
    int lacking = 0;
    QStringList notes;
    std::vector<RefusedRow> refused;
};

// Called now and then with the rows handled so far and the rows in all.
using Progress = std::function<void(int done, int total)>;

// Checks that the Jet file can be taken over: readable, not encrypted, with the table
// Gesprächsdaten and its seven columns, and every row of it readable. Returns the row count.
Result<int> checkCallFile(const QString& jetPath);

// Stores every row of the Jet file's call table into the record buffer's database, or lists
// it as refused with its reason, in one transaction, reading one row at a time. A row stored by
// an earlier import of the same file is not stored again. Nothing is stored when the file cannot
// be read to its end or the database refuses a row.
Result<ImportOutcome> importCalls(const QString& jetPath, store::Maske& maske,
                                  const Progress& progress = {});

// Makes a new call database at newPath and imports the Jet file into it. The old file is only
// read; an existing newPath is never touched; after a failure no new file is left behind.
Result<ImportOutcome> convertToNewDatabase(const QString& jetPath, const QString& newPath,
                                           const Progress& progress = {});

} // namespace orvan::importing
