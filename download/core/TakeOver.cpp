#include "download/core/TakeOver.h"

#include "download/core/PbxLine.h"
#include "store/Sqlite.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <unordered_set>

namespace orvan::review {

namespace {

constexpr std::string_view kCreateJournalTable =
    "CREATE TABLE IF NOT EXISTS \"Journalzeilen\" (Kennung TEXT NOT NULL, Zeile INTEGER NOT NULL, "
    "PRIMARY KEY (Kennung, Zeile)) WITHOUT ROWID";

// The record buffer's database must be open, still at its path and writable: a connection
// keeps writing into a file that was deleted or write-protected after it was opened.
Status checkWritable(store::Maske& maske)
{
    if (Status s = maske.load(); !s)
        return s;
    const QString& path = maske.Data.DatabaseName;
    if (!maske.Data.isOpen())
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    int moved = 0;
    sqlite3_file_control(maske.Data.connection().handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    if (moved || !QFileInfo::exists(path))
        return Error{QStringLiteral("Die Datenbank \"%1\" gibt es nicht mehr.").arg(path)};
    // The owner's write bit too: the system lets a privileged user write whatever the bits say.
    const QFileInfo file(path);
    if (maske.Data.ReadOnly || maske.Data.connection().isReadOnly() || !file.isWritable() ||
        !(file.permissions() & QFile::WriteOwner))
        return Error{QStringLiteral("Die Datenbank \"%1\" ist schreibgeschützt.").arg(path)};
    return {};
}

bool journalTableExists(const sql::Connection& db)
{
    auto query = sql::Statement::prepare(
        db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!query)
        return false;
    query->bindText(1, kJournalTable);
    return query->step() == sql::Statement::Step::Row;
}

// The byte offsets of the journal's lines that the database records as stored.
Result<std::unordered_set<qint64>> storedLines(const sql::Connection& db, const JournalKey& key)
{
    std::unordered_set<qint64> lines;
    if (!journalTableExists(db))
        return lines;
    // Under a name a line is numbered, under the content it is placed by its byte offset.
    const std::pair<const QString&, qint64> keys[] = {{key.id, 1},
                                                      {key.nameId, download::kPbxLineLength}};
    for (const auto& [id, unit] : keys) {
        if (id.isEmpty())
            continue;
        auto query =
            sql::Statement::prepare(db, "SELECT Zeile FROM \"Journalzeilen\" WHERE Kennung = ?1");
        if (!query)
            return Error{query.error()};
        query->bindText(1, id);
        sql::Statement::Step step;
        while ((step = query->step()) == sql::Statement::Step::Row)
            lines.insert(query->columnInt(0) * unit);
        if (step == sql::Statement::Step::Error)
            return Error{query->error()};
    }
    return lines;
}

Error failed(const QString& reason)
{
    return Error{
        QStringLiteral("Die Verbindungen können nicht gespeichert werden: %1").arg(reason)};
}

} // namespace

Result<JournalKey> journalKey(const QString& path)
{
    auto contents = readJournalContents(path);
    if (!contents)
        return Error{contents.error()};
    return JournalKey{contents->contentId, journalId(path)};
}

Result<TakeOverOutcome> takeOver(store::Maske& maske, const JournalKey& journal,
                                 const std::vector<JournalCall>& items)
{
    if (Status s = checkWritable(maske); !s)
        return failed(s.error());
    store::DataControl& data = maske.Data;
    if (Status s = data.BeginTrans(); !s)
        return failed(s.error());
    const auto abort = [&](const QString& reason) {
        data.Rollback();
        return failed(reason);
    };

    sql::Statement record;
    std::unordered_set<qint64> known;
    if (!journal.id.isEmpty()) {
        if (Status s = data.connection().exec(kCreateJournalTable.data()); !s)
            return abort(s.error());
        auto lines = storedLines(data.connection(), journal);
        if (!lines)
            return abort(lines.error());
        known = std::move(lines).value();
        auto insert = sql::Statement::prepare(
            data.connection(), "INSERT INTO \"Journalzeilen\" (Kennung, Zeile) VALUES (?1, ?2)");
        if (!insert)
            return abort(insert.error());
        record = std::move(insert).value();
    }

    TakeOverOutcome outcome;
    for (int i = 0; i < int(items.size()); ++i) {
        const JournalCall& item = items[size_t(i)];
        const bool journalled = record.isValid() && item.line >= 0;
        if (journalled && known.count(item.byteOffset())) {
            outcome.alreadyStored.push_back(i);
            continue;
        }
        auto call = store::parseCall(item.texts);
        Status check = call ? store::checkExchangeCall(*call) : Status(Error{call.error()});
        if (!check) {
            outcome.rejected.push_back({i, check.error()});
            continue;
        }
        if (Status s = maske.appendCall(*call); !s)
            return abort(s.error());
        if (journalled) {
            record.reset();
            record.bindText(1, journal.id);
            record.bindInt(2, item.byteOffset());
            if (record.step() != sql::Statement::Step::Done)
                return abort(record.error());
            known.insert(item.byteOffset());
        }
        outcome.stored.push_back(i);
    }
    record = sql::Statement(); // a pending statement would keep the commit from finishing
    if (Status s = data.CommitTrans(); !s)
        return failed(s.error());
    return outcome;
}

Result<std::vector<JournalCall>> pendingCalls(store::Maske& maske, const QString& journalPath)
{
    auto contents = readJournalContents(journalPath);
    if (!contents)
        return Error{contents.error()};
    std::vector<JournalCall> calls = std::move(contents->calls);
    (void)maske.load();
    if (!maske.Data.isOpen())
        return calls; // nothing to compare with: every call is pending
    auto lines =
        storedLines(maske.Data.connection(), {contents->contentId, journalId(journalPath)});
    if (!lines)
        return Error{lines.error()};
    if (lines->empty())
        return calls;
    std::vector<JournalCall> pending;
    for (JournalCall& call : calls)
        if (!lines->count(call.byteOffset()))
            pending.push_back(std::move(call));
    return pending;
}

Result<TakeOverOutcome> takeOverJournal(store::Maske& maske, const QString& journalPath)
{
    auto contents = readJournalContents(journalPath);
    if (!contents)
        return Error{contents.error()};
    auto outcome = takeOver(maske, {contents->contentId, journalId(journalPath)}, contents->calls);
    if (outcome && outcome->rejected.empty())
        if (Status s = markJournalFinished(journalPath); !s)
            return Error{s.error()};
    return outcome;
}

} // namespace orvan::review
