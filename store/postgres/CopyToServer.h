#pragma once

#include "common/Result.h"

#include <QString>

#include <cstdint>
#include <vector>

// Moving a call database file over to a server database.
namespace orvan::store::postgres {

struct CopiedTable
{
    QString table;
    std::int64_t added = 0;
    std::int64_t present = 0; // rows the server held already, alike
};

struct CopyOutcome
{
    std::int64_t calls = 0;       // calls stored now
    std::int64_t callsBefore = 0; // calls of the file an earlier copy stored
    std::vector<CopiedTable> tables;
    bool nothingNew() const;
};

// Copies the calls and every other table of the schema the file holds into the server
// database, in one transaction: all or nothing. The copied calls are recorded in the journal
// bookkeeping under a digest of the file's calls up to the last one copied, so that a second
// copy of the same file (or of the file grown since) stores only the calls added to it since,
// also when two copies run at once. A row of the other tables that the server holds already
// is left alone; one that differs from the server's refuses the copy. A row of the file that
// cannot be read refuses it too.
Result<CopyOutcome> copyToServer(const QString& file, const QString& location);

} // namespace orvan::store::postgres
