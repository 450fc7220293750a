#pragma once

#include "common/Result.h"
#include "store/Totals.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace orvan::store {

class DataControl;
class Database;
namespace sql {
class Connection;
}
namespace postgres {
class ServerDatabase;
}

// The log of every change to the calls and the data beside them, kept in the database. Entries
// are only ever added; each carries a SHA-256 hash over the hash of the entry before it and its
// own fields, so that an entry changed or removed afterwards breaks the chain.
inline const QString kChangeLogTable = QStringLiteral("Protokoll");

// What one change did. The program and the system user are filled in when it is logged.
struct Change
{
    QString what;     // "Übernahme", "Import", "Löschung", "Telefonbuch", …
    QString detail;   // what it concerned: a file, a period, a number
    CallTotals calls; // how many calls it stored or deleted, and their sums
    QDateTime when{}; // when it happened; invalid: now
};

struct ChangeEntry
{
    std::int64_t number = 0; // 1, 2, 3, … in order of logging
    QString when;            // UTC, "2027-01-03T13:10:00Z"
    QString user;            // the system user
    QString program;         // the program that made the change
    QString what;
    QString detail;
    std::int64_t calls = 0;
    std::int64_t seconds = 0;
    std::int64_t units = 0;
    std::int64_t amount = 0; // ten-thousandths
    QString hash;            // hex; over the entry before and this one's fields

    // The hash this entry must carry after an entry with hash previous.
    QString expectedHash(const QString& previous) const;
};

// Appends an entry inside the caller's open transaction, so that it is committed with the
// change or not at all. The table is made in an SQLite file that lacks it. On a server two
// appends queue one after the other until the first one's transaction ends.
Status appendChange(sql::Connection& db, const Change& change);
Status appendChange(postgres::ServerDatabase& server, const Change& change);
// Into either engine's database.
Status appendChange(Database& db, const Change& change);
// Into the database the data control has open, a file or a server database.
Status appendChange(DataControl& data, const Change& change);
// The same in a transaction of its own (a change that writes nothing else).
Status logChange(DataControl& data, const Change& change);

// Every entry in order; a database without the log has none.
Result<std::vector<ChangeEntry>> readChangeLog(const sql::Connection& db);
Result<std::vector<ChangeEntry>> readChangeLog(postgres::ServerDatabase& server);
Result<std::vector<ChangeEntry>> readChangeLog(DataControl& data);

// Whether the chain holds: numbers 1, 2, 3, … without a gap, each hash as its fields and the
// entry before say.
struct ChangeLogCheck
{
    bool intact = true;
    std::int64_t entries = 0;
    std::int64_t brokenAt = 0; // the number of the first entry that does not fit
    QString reason;
    // "Protokoll geprüft: unverändert (N Einträge)", or where and why it breaks.
    QString text() const;
};
ChangeLogCheck verifyChangeLog(const std::vector<ChangeEntry>& entries);

// When an entry was made, in local time ("03.01.2027 14:10:00"), and its calls' figures
// ("12 Verbindungen, 00:31:10, 4,2000"; empty for a change without calls).
QString changeEntryTime(const ChangeEntry& entry);
QString changeEntryFigures(const ChangeEntry& entry);
// One line of the printed log: number, time, user, program, what, detail, figures.
QString changeEntryLine(const ChangeEntry& entry);

// The system user the program runs as, and the program's name, as entries record them.
QString systemUser();
QString programName();

} // namespace orvan::store
