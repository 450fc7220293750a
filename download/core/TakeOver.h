#pragma once

#include "download/core/Journal.h"
#include "store/Maske.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace orvan::download {

// The table in the user's database that records which journal lines are stored, so that a
// journal taken over twice (or again after a crash before its mark) stores its calls once.
// A row records a run of stored lines that follow one another in the journal: by the
// journal's content, the byte offset of the run's first line and that of its last one.
inline const QString kJournalRangeTable = store::kJournalRunTable;
// Databases written before record each line by itself, by the journal's content and the line's
// byte offset, or earlier still by the journal's file name and line number. Both still count.
inline const QString kJournalTable = QStringLiteral("Journalzeilen");

// What the recorded lines of a journal are filed under.
struct JournalKey
{
    JournalKey(QString id = {}, QString nameId = {}) : id(std::move(id)), nameId(std::move(nameId))
    {
    }
    // Stored lines are recorded under this one; empty: none is recorded.
    QString id;
    // Lines recorded under the journal's name by earlier versions.
    QString nameId;
    // The source of records read with a format definition: calls with a key are counted under
    // it, so that a record stored from any earlier file of the source is not stored again.
    QString source;
    // The items are known to be new by their place (a collector's journal, whose progress the
    // caller records in the same transaction): their keys are counted up, never looked up.
    bool countOnly = false;
    // How the change log names the take-over and what it took over from (a file, a source).
    QString logAs = QStringLiteral("Übernahme");
    QString logDetail;
    // Calls without an amount are charged by the database's tariffs; an old database's rows are
    // stored as they were (false).
    bool charge = true;
};

// The key of the journal file at path: its content id and its name.
Result<JournalKey> journalKey(const QString& path);

// Whether the database records stored lines under an id that begins with prefix (not empty).
Result<bool> recordsLinesUnder(store::Database& db, const QString& prefix);

struct RejectedCall
{
    int index = -1; // into the items given
    QString reason;
    // The dialled number as a message may name it: a protected number or a call by the
    // private-call prefix shortened, as it would have been stored.
    QString number{};
};

struct TakeOverOutcome
{
    std::vector<int> stored;            // indices stored by this take-over
    std::vector<int> alreadyStored;     // indices whose journal line an earlier take-over stored
    std::vector<RejectedCall> rejected; // indices whose texts do not convert; nothing stored
    // Stored calls the exchange sent without an amount, charged by the tariffs (and marked so),
    // and of them those no tariff matched, stored with 0.
    int computed = 0;
    int withoutTariff = 0;
    // Whether the database has a tariff table with any tariff in it.
    bool hasTariffs = false;
};

// Stores the items, in order, into the database of the record buffer, in one transaction.
// Items that do not convert, or that the exchange cannot have made (store::checkExchangeCall),
// are left out and reported; every other item is stored. With a journal id, each stored item's
// journal line is recorded in the same transaction, and an item whose line is recorded already
// is not stored again; with a source, the same holds for items with a key, counted as a
// multiset of keys. A call without an amount gets its units (where it has none) and amount
// from the database's tariffs (store/Tariffs.h) and is marked as computed. A database failure
// stores nothing.
Result<TakeOverOutcome> takeOver(store::Maske& maske, const JournalKey& journal,
                                 const std::vector<JournalCall>& items);

// The same for the calls of a journal read once, parsed one at a time.
Result<TakeOverOutcome> takeOver(store::Maske& maske, const JournalKey& journal,
                                 const JournalScan& scan);

// The same for calls read one at a time, as the rows of an old database come: next(failure)
// gives the next call, or nullptr after the last (a pointer valid until the next call); expected
// says about how many come. Nothing is stored when next sets a failure at the end, or when the
// calls' lines do not rise. next runs inside the take-over's transaction, and so does
// beforeCommit, when given, after the last call with the outcome: what it writes is committed
// with the calls, and a failure it returns stores nothing.
Result<TakeOverOutcome>
takeOver(store::Maske& maske, const JournalKey& journal, size_t expected,
         const std::function<const JournalCall*(QString& failure)>& next,
         const std::function<Status(const TakeOverOutcome&)>& beforeCommit = {});

// What a take-over tells of the amounts it computed: "Beträge aus der Tariftabelle: 3
// Verbindungen", "12 Verbindungen ohne Tarif (mit dem Betrag 0 gespeichert)"; none when it
// computed none.
QStringList tariffLines(const TakeOverOutcome& outcome);

// The calls of a journal that the record buffer's database does not hold yet.
Result<std::vector<JournalCall>> pendingCalls(store::Maske& maske, const QString& journalPath);

// Takes a journal's pending calls over and marks it finished when none is left out.
Result<TakeOverOutcome> takeOverJournal(store::Maske& maske, const QString& journalPath);
// The same with the journal at journalPath already read into scan.
Result<TakeOverOutcome> takeOverJournal(store::Maske& maske, const QString& journalPath,
                                        const JournalScan& scan);

} // namespace orvan::download
