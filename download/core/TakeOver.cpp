#include "download/core/TakeOver.h"

#include "download/core/PbxLine.h"
#include "store/Sqlite.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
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

// The byte offsets of the journal's lines that the database records as stored, sorted: eight
// bytes a line, where a hash set would take five times as much for a long journal.
Result<std::vector<qint64>> storedLines(const sql::Connection& db, const JournalKey& key)
{
    std::vector<qint64> lines;
    if (!journalTableExists(db))
        return lines;
    // Under a name a line is numbered, under the content it is placed by its byte offset.
    const std::pair<const QString&, qint64> keys[] = {{key.id, 1},
                                                      {key.nameId, download::kPbxLineLength}};
    bool sorted = true;
    for (const auto& [id, unit] : keys) {
        if (id.isEmpty())
            continue;
        auto query = sql::Statement::prepare(
            db, "SELECT Zeile FROM \"Journalzeilen\" WHERE Kennung = ?1 ORDER BY Zeile");
        if (!query)
            return Error{query.error()};
        query->bindText(1, id);
        sorted = sorted && lines.empty();
        sql::Statement::Step step;
        while ((step = query->step()) == sql::Statement::Step::Row)
            lines.push_back(query->columnInt(0) * unit);
        if (step == sql::Statement::Step::Error)
            return Error{query->error()};
    }
    if (!sorted)
        std::sort(lines.begin(), lines.end());
    return lines;
}

bool contains(const std::vector<qint64>& sorted, qint64 offset)
{
    return std::binary_search(sorted.begin(), sorted.end(), offset);
}

Error failed(const QString& reason)
{
    return Error{
        QStringLiteral("Die Verbindungen können nicht gespeichert werden: %1").arg(reason)};
}

} // namespace

Result<JournalKey> journalKey(const QString& path)
{
    auto id = journalContentId(path);
    if (!id)
        return Error{id.error()};
    return JournalKey{std::move(id).value(), journalId(path)};
}

namespace {

// The take-over of count items, item(i) giving the i-th (a reference or a value).
template <typename Item>
Result<TakeOverOutcome> takeOverItems(store::Maske& maske, const JournalKey& journal, size_t count,
                                      const Item& item)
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
    std::vector<qint64> known;
    const QByteArray journalId = journal.id.toUtf8();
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

    // Lines stored by this take-over: while they come in rising order (as a journal gives
    // them) none can come twice; otherwise they are looked up.
    qint64 lastStored = -1;
    std::unordered_set<qint64> storedHere;
    bool rising = true;

    TakeOverOutcome outcome;
    outcome.stored.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const JournalCall* call = &item(i);
        const bool journalled = record.isValid() && call->line >= 0;
        const qint64 offset = call->byteOffset();
        if (journalled && rising && offset <= lastStored) {
            rising = false;
            for (int stored : outcome.stored)
                if (const JournalCall& earlier = item(size_t(stored)); earlier.line >= 0)
                    storedHere.insert(earlier.byteOffset());
            call = &item(i); // item may hand out one place for every call
        }
        if (journalled && (contains(known, offset) || (!rising && storedHere.count(offset)))) {
            outcome.alreadyStored.push_back(int(i));
            continue;
        }
        auto parsed = store::parseCall(call->texts);
        Status check = parsed ? store::checkExchangeCall(*parsed) : Status(Error{parsed.error()});
        if (!check) {
            outcome.rejected.push_back({int(i), check.error()});
            continue;
        }
        if (Status s = maske.appendCall(*parsed); !s)
            return abort(s.error());
        if (journalled) {
            // The same id for every line: bound without a copy.
            record.reset();
            record.bindTextNoCopy(
                1, std::string_view(journalId.constData(), size_t(journalId.size())));
            record.bindInt(2, offset);
            if (record.step() != sql::Statement::Step::Done)
                return abort(record.error());
            if (rising)
                lastStored = offset;
            else
                storedHere.insert(offset);
        }
        outcome.stored.push_back(int(i));
    }
    record = sql::Statement(); // a pending statement would keep the commit from finishing
    if (Status s = data.CommitTrans(); !s)
        return failed(s.error());
    outcome.stored.shrink_to_fit();
    return outcome;
}

} // namespace

Result<TakeOverOutcome> takeOver(store::Maske& maske, const JournalKey& journal,
                                 const std::vector<JournalCall>& items)
{
    return takeOverItems(maske, journal, items.size(),
                         [&](size_t i) -> const JournalCall& { return items[i]; });
}

Result<TakeOverOutcome> takeOver(store::Maske& maske, const JournalKey& journal,
                                 const JournalScan& scan)
{
    // One call parsed at a time; the last one is kept for the reference handed out.
    JournalCall current;
    return takeOverItems(maske, journal, scan.size(), [&](size_t i) -> const JournalCall& {
        current = scan.call(i);
        return current;
    });
}

Result<std::vector<JournalCall>> pendingCalls(store::Maske& maske, const QString& journalPath)
{
    auto scan = scanJournal(journalPath);
    if (!scan)
        return Error{scan.error()};
    std::vector<qint64> lines;
    (void)maske.load();
    // Without a database there is nothing to compare with: every call is pending.
    if (maske.Data.isOpen()) {
        auto stored =
            storedLines(maske.Data.connection(), {scan->contentId, journalId(journalPath)});
        if (!stored)
            return Error{stored.error()};
        lines = std::move(stored).value();
    }
    std::vector<JournalCall> pending;
    for (size_t i = 0; i < scan->size(); ++i)
        if (!contains(lines, scan->offsets[i]))
            pending.push_back(scan->call(i));
    return pending;
}

Result<TakeOverOutcome> takeOverJournal(store::Maske& maske, const QString& journalPath,
                                        const JournalScan& scan)
{
    auto outcome = takeOver(maske, {scan.contentId, journalId(journalPath)}, scan);
    if (outcome && outcome->rejected.empty())
        if (Status s = markJournalFinished(journalPath); !s)
            return Error{s.error()};
    return outcome;
}

Result<TakeOverOutcome> takeOverJournal(store::Maske& maske, const QString& journalPath)
{
    auto scan = scanJournal(journalPath);
    if (!scan)
        return Error{scan.error()};
    return takeOverJournal(maske, journalPath, *scan);
}

} // namespace orvan::review
