#include "download/core/TakeOver.h"

#include "common/Plural.h"
#include "common/Settings.h"
#include "download/core/PbxLine.h"
#include "store/ChangeLog.h"
#include "store/ExtensionIds.h"
#include "store/Privacy.h"
#include "store/RecordKeys.h"
#include "store/Schema.h"
#include "store/Tariffs.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>

namespace orvan::download {

namespace {

constexpr qint64 kLine = download::kPbxLineLength;

// Stored lines at the byte offsets from, from + 64, ..., to.
struct LineRun
{
    qint64 from = 0;
    qint64 to = 0;
};

// The record buffer's database must be open, still where it was and writable: a connection
// keeps writing into a file that was deleted or write-protected after it was opened.
Status checkWritable(store::Maske& maske)
{
    if (Status s = maske.load(); !s)
        return s;
    store::Database* db = maske.Data.database();
    if (!db)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    return db->checkWritable();
}

// The lines of a journal that the database records as stored: a few runs for a journal of a
// million calls.
class StoredLines
{
public:
    void add(std::vector<LineRun> runs)
    {
        m_runs = std::move(runs);
        std::sort(m_runs.begin(), m_runs.end(),
                  [](const LineRun& a, const LineRun& b) { return a.from < b.from; });
        m_reach.resize(m_runs.size());
        qint64 reach = -1;
        for (size_t i = 0; i < m_runs.size(); ++i)
            m_reach[i] = reach = std::max(reach, m_runs[i].to);
    }

    bool contains(qint64 offset) const
    {
        auto i =
            size_t(std::upper_bound(m_runs.begin(), m_runs.end(), offset,
                                    [](qint64 at, const LineRun& run) { return at < run.from; }) -
                   m_runs.begin());
        // Back through the runs that start before it, as long as one of them reaches it.
        while (i > 0 && m_reach[i - 1] >= offset) {
            const LineRun& run = m_runs[--i];
            if (offset <= run.to && (offset - run.from) % kLine == 0)
                return true;
        }
        return false;
    }

private:
    std::vector<LineRun> m_runs; // sorted by their first line
    std::vector<qint64> m_reach; // the furthest last line of the runs up to each
};

Result<StoredLines> storedLines(store::Database& db, const JournalKey& key)
{
    std::vector<LineRun> runs;
    if (!key.id.isEmpty()) {
        auto recorded = store::journalRuns(db, key.id);
        if (!recorded)
            return Error{recorded.error()};
        for (const store::JournalRun& r : *recorded)
            runs.push_back({r.from, r.to});
    }
    auto byLine = db.hasTable(kJournalTable);
    if (!byLine)
        return Error{byLine.error()};
    if (*byLine) {
        // Under a name a line is numbered, under the content it is placed by its byte offset.
        const std::pair<const QString&, qint64> keys[] = {{key.id, 1}, {key.nameId, kLine}};
        for (const auto& [id, unit] : keys) {
            if (id.isEmpty())
                continue;
            auto rows =
                db.query("SELECT \"Zeile\" FROM \"Journalzeilen\" WHERE \"Kennung\" = $1", {id});
            if (!rows)
                return Error{rows.error()};
            for (const store::ResultRow& row : *rows) {
                const qint64 at = row.number(0).value_or(-1) * unit;
                runs.push_back({at, at});
            }
        }
    }
    StoredLines lines;
    lines.add(std::move(runs));
    return lines;
}

bool isExtensionDigit(QStringView text)
{
    return text.size() == 1 && text[0] >= u'1' && text[0] <= u'8';
}

// The call with the units and amount of its tariff; one no tariff matches gets 0. Nothing when
// its units are more than the table's field holds (a very long call by the second).
std::optional<store::CallRecord> charge(const store::TariffTable& tariffs,
                                        const store::CallRecord& call)
{
    store::CallRecord charged = call;
    store::Charge c;
    if (const store::Tariff* tariff = tariffs.match(call.rufnummer))
        c = store::chargeFor(*tariff, store::parseDuration(call.dauer).value_or(0));
    if (!charged.einheiten) {
        if (c.units > std::numeric_limits<std::int16_t>::max())
            return std::nullopt;
        charged.einheiten = std::int16_t(c.units);
    }
    charged.betrag = c.amount;
    return charged;
}

QString tooManyUnits(const store::CallRecord& call)
{
    return QStringLiteral("Nach dem Tarif für „%1“ hätte die Verbindung mehr als %2 Einheiten; "
                          "so viele fasst das Feld Einheiten nicht.")
        .arg(call.rufnummer)
        .arg(std::numeric_limits<std::int16_t>::max());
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

Result<bool> recordsLinesUnder(store::Database& db, const QString& prefix)
{
    if (prefix.isEmpty())
        return false;
    auto has = db.hasTable(kJournalRangeTable);
    if (!has)
        return Error{has.error()};
    if (!*has)
        return false;
    QString past = prefix;
    past.back() = QChar(char16_t(past.back().unicode() + 1));
    auto rows = db.query("SELECT 1 FROM \"Journalbereiche\" WHERE \"Kennung\" >= $1 AND "
                         "\"Kennung\" < $2 LIMIT 1",
                         {prefix, past});
    if (!rows)
        return Error{rows.error()};
    return !rows->empty();
}

namespace {

// The take-over of the items item(0), item(1), ... up to the first nullptr, about expected of
// them; a pointer stays valid until the next call of item. Items read inOrder cannot be handed
// out again, so their lines must rise. A failure set when they end stores nothing.
template <typename Item>
Result<TakeOverOutcome>
takeOverItems(store::Maske& maske, const JournalKey& journal, size_t expected, const Item& item,
              bool inOrder = false, const QString* failure = nullptr,
              const std::function<Status(const TakeOverOutcome&)>* beforeCommit = nullptr)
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

    store::Database& db = *data.database();
    // The journal's runs: on a server they are guarded by the table's constraints, so that a
    // take-over of the same lines on another PC that commits first makes this one fail, and it
    // is run again.
    StoredLines known;
    const bool recording = !journal.id.isEmpty();
    if (recording) {
        if (Status s = db.ensureTable(kJournalRangeTable); !s)
            return abort(s.error());
        auto lines = storedLines(db, journal);
        if (!lines)
            return abort(lines.error());
        known = std::move(lines).value();
    }
    // The exchange's names of the extensions.
    auto extensionIds = store::readExtensionIds(db);
    if (!extensionIds)
        return abort(extensionIds.error());
    store::CallTexts mapped;
    // Calls the exchange sends without an amount are charged by the tariffs.
    auto tariffs = journal.charge ? store::readTariffs(data)
                                  : Result<store::TariffTable>(store::TariffTable());
    if (!tariffs)
        return abort(tariffs.error());
    store::ComputedCharges computed;
    TakeOverOutcome outcome;
    outcome.hasTariffs = !tariffs->empty();
    // Records of a source: known by their keys.
    std::optional<store::RecordKeys> keys;
    if (!journal.source.isEmpty()) {
        // Two take-overs of one source's records run one after the other: each counts the
        // keys the other committed.
        if (Status s = db.ensureTable(store::kRecordKeyTable); !s)
            return abort(s.error());
        if (Status s = db.lockTables({store::kRecordKeyTable}); !s)
            return abort(s.error());
        if (journal.countOnly) {
            keys = store::RecordKeys::adding(journal.source);
        } else {
            auto loaded = store::RecordKeys::load(db, journal.source);
            if (!loaded)
                return abort(loaded.error());
            keys = std::move(loaded).value();
            keys->reserve(expected);
        }
    }
    // Protected numbers are shortened before a call is stored; calls the record or the prefix
    // says are private are marked with them.
    auto protectedNumbers = store::readProtectedNumbers(data);
    if (!protectedNumbers)
        return abort(protectedNumbers.error());
    auto privatePrefix = store::readSetting(data, store::kPrivatePrefixSetting);
    if (!privatePrefix)
        return abort(privatePrefix.error());
    const int shortenDigits = protectedNumbers->empty() ? 0 : common::shortenDigitsSetting();
    std::vector<store::CallIdentity> privateCalls;
    // The run of lines stored one after another, recorded as one row when it ends.
    std::optional<LineRun> run;
    QString recordFailure;
    const auto recordRun = [&] {
        if (!run)
            return true;
        auto added = db.run("INSERT INTO \"Journalbereiche\" (\"Kennung\", \"Von\", \"Bis\") "
                            "VALUES ($1, $2, $3)",
                            {journal.id, run->from, run->to});
        run.reset();
        if (!added)
            recordFailure = added.error();
        return bool(added);
    };

    // Lines stored by this take-over: while they come in rising order (as a journal gives
    // them) none can come twice; otherwise they are looked up.
    qint64 lastStored = -1;
    std::unordered_set<qint64> storedHere;
    bool rising = true;

    outcome.stored.reserve(expected);
    store::CallTotals storedTotals;
    for (size_t i = 0;; ++i) {
        const JournalCall* call = item(i);
        if (!call) {
            if (failure && !failure->isEmpty())
                return abort(*failure);
            break;
        }
        const bool keyed = keys && !call->key.isEmpty();
        const bool journalled = !keyed && recording && call->line >= 0;
        const qint64 offset = call->byteOffset();
        if (journalled && rising && offset <= lastStored) {
            if (inOrder)
                return abort(QStringLiteral("die Zeilen kommen nicht der Reihe nach."));
            rising = false;
            for (int stored : outcome.stored)
                if (const JournalCall* earlier = item(size_t(stored)); earlier->line >= 0)
                    storedHere.insert(earlier->byteOffset());
            call = item(i); // item may hand out one place for every call
        }
        if (journalled && (known.contains(offset) || (!rising && storedHere.count(offset)))) {
            outcome.alreadyStored.push_back(int(i));
            continue;
        }
        if (keyed && keys->nextIsStored(call->key)) {
            outcome.alreadyStored.push_back(int(i));
            continue;
        }
        const store::CallTexts* texts = &call->texts;
        Status check;
        const QString& nst = call->texts[store::Nst];
        if (const int extension = extensionIds->extensionFor(nst)) {
            mapped = call->texts;
            mapped[store::Nst] = QString::number(extension);
            texts = &mapped;
        } else if (keyed && !nst.trimmed().isEmpty() && !isExtensionDigit(nst.trimmed())) {
            // A record of another exchange names its extensions its own way.
            check = Error{QStringLiteral("Nebenstelle „%1“ ist keiner der Nebenstellen 1–8 "
                                         "zugeordnet.")
                              .arg(nst.trimmed())};
        }
        auto parsed = store::parseCall(*texts);
        if (check)
            check = parsed ? store::checkExchangeCall(*parsed) : Status(Error{parsed.error()});
        std::optional<store::CallRecord> charged;
        if (check && journal.charge && !parsed->betrag) {
            charged = charge(*tariffs, *parsed);
            if (!charged)
                check = Error{tooManyUnits(*parsed)};
        }
        if (!check) {
            if (keyed)
                keys->notStored(call->key);
            const QString& dialled = call->texts[store::Rufnummer];
            const bool hidden = protectedNumbers->matches(dialled) ||
                                (!privatePrefix->isEmpty() && dialled.startsWith(*privatePrefix));
            outcome.rejected.push_back(
                {int(i), check.error(),
                 hidden ? store::shownNumber(dialled, common::shortenDigitsSetting(), true)
                        : dialled});
            continue;
        }
        const bool byPrefix =
            !privatePrefix->isEmpty() && parsed->rufnummer.startsWith(*privatePrefix);
        // Charged by the full number; what is stored has a protected number shortened.
        const bool withoutTariff = charged && !tariffs->match(parsed->rufnummer);
        store::CallRecord& record = charged ? *charged : *parsed;
        if (!protectedNumbers->empty())
            record.rufnummer = protectedNumbers->stored(record.rufnummer, shortenDigits);
        const store::CallRecord& stored = record;
        if (Status s = maske.appendCall(stored); !s)
            return abort(s.error());
        storedTotals.addCall(store::parseDuration(QStringView(stored.dauer)).value_or(0),
                             stored.einheiten.value_or(0), stored.betrag.value_or(0));
        if (charged) {
            computed.add(stored);
            ++outcome.computed;
            if (withoutTariff)
                ++outcome.withoutTariff;
        }
        if (call->privat || byPrefix)
            privateCalls.push_back(store::callIdentity(stored));
        if (keyed)
            keys->stored(call->key);
        if (journalled) {
            if (run && offset == run->to + kLine) {
                run->to = offset;
            } else {
                if (!recordRun())
                    return abort(recordFailure);
                run = LineRun{offset, offset};
            }
            if (rising)
                lastStored = offset;
            else
                storedHere.insert(offset);
        }
        outcome.stored.push_back(int(i));
    }
    if (!recordRun())
        return abort(recordFailure);
    if (keys)
        if (Status s = keys->save(db); !s)
            return abort(s.error());
    if (Status s = computed.save(data); !s)
        return abort(s.error());
    if (Status s = store::addPrivateMarks(data, privateCalls); !s)
        return abort(s.error());
    if (beforeCommit && *beforeCommit)
        if (Status s = (*beforeCommit)(outcome); !s)
            return abort(s.error());
    if (!outcome.stored.empty())
        if (Status s = store::appendChange(data, {journal.logAs, journal.logDetail, storedTotals});
            !s)
            return abort(s.error());
    if (Status s = data.CommitTrans(); !s)
        return failed(s.error());
    outcome.stored.shrink_to_fit();
    return outcome;
}

// A take-over that lost against another one of the same lines on a server database is run
// once more: it then finds those lines stored.
template <typename Run>
Result<TakeOverOutcome> retryingConflicts(store::Maske& maske, const Run& run)
{
    for (int attempt = 1;; ++attempt) {
        auto outcome = run();
        store::Database* db = maske.Data.database();
        if (outcome || !db || !db->lastWasConflict() || attempt == 3)
            return outcome;
    }
}

} // namespace

Result<TakeOverOutcome> takeOver(store::Maske& maske, const JournalKey& journal,
                                 const std::vector<JournalCall>& items)
{
    return retryingConflicts(maske, [&] {
        return takeOverItems(maske, journal, items.size(), [&](size_t i) -> const JournalCall* {
            return i < items.size() ? &items[i] : nullptr;
        });
    });
}

Result<TakeOverOutcome> takeOver(store::Maske& maske, const JournalKey& journal, size_t expected,
                                 const std::function<const JournalCall*(QString&)>& next,
                                 const std::function<Status(const TakeOverOutcome&)>& beforeCommit)
{
    QString failure;
    return takeOverItems(
        maske, journal, expected, [&](size_t) { return next(failure); }, true, &failure,
        &beforeCommit);
}

Result<TakeOverOutcome> takeOver(store::Maske& maske, const JournalKey& journal,
                                 const JournalScan& scan)
{
    // One call parsed at a time; the last one is kept for the reference handed out.
    JournalCall current;
    return retryingConflicts(maske, [&] {
        return takeOverItems(maske, journal, scan.size(), [&](size_t i) -> const JournalCall* {
            if (i >= scan.size())
                return nullptr;
            current = scan.call(i);
            return &current;
        });
    });
}

QStringList tariffLines(const TakeOverOutcome& outcome)
{
    QStringList lines;
    if (outcome.computed > outcome.withoutTariff)
        lines << QStringLiteral("Beträge aus der Tariftabelle: ") +
                     common::verbindungen(outcome.computed - outcome.withoutTariff);
    if (outcome.withoutTariff > 0)
        lines << common::verbindungen(outcome.withoutTariff) +
                     QStringLiteral(" ohne Tarif (mit dem Betrag 0 gespeichert)");
    return lines;
}

Result<std::vector<JournalCall>> pendingCalls(store::Maske& maske, const QString& journalPath)
{
    auto scan = scanJournal(journalPath);
    if (!scan)
        return Error{scan.error()};
    StoredLines lines;
    (void)maske.load();
    // Without a database there is nothing to compare with: every call is pending.
    if (store::Database* db = maske.Data.database()) {
        auto stored = storedLines(*db, {scan->contentId, journalId(journalPath)});
        if (!stored)
            return Error{stored.error()};
        lines = std::move(stored).value();
    }
    std::vector<JournalCall> pending;
    for (size_t i = 0; i < scan->size(); ++i)
        if (!lines.contains(scan->offsets[i]))
            pending.push_back(scan->call(i));
    return pending;
}

Result<TakeOverOutcome> takeOverJournal(store::Maske& maske, const QString& journalPath,
                                        const JournalScan& scan)
{
    JournalKey key{scan.contentId, journalId(journalPath)};
    key.logAs = QStringLiteral("Übernahme aus dem Journal");
    key.logDetail = QFileInfo(journalPath).fileName();
    auto outcome = takeOver(maske, key, scan);
    if (outcome && outcome->rejected.empty()) {
        if (Status s = markJournalFinished(journalPath); !s)
            return Error{s.error()};
        // The calls are stored: a note that cannot be written costs only the list its word.
        (void)writeJournalOutcome(journalPath, {JournalFate::TakenOver, maske.Data.DatabaseName});
    }
    return outcome;
}

Result<TakeOverOutcome> takeOverJournal(store::Maske& maske, const QString& journalPath)
{
    auto scan = scanJournal(journalPath);
    if (!scan)
        return Error{scan.error()};
    return takeOverJournal(maske, journalPath, *scan);
}

} // namespace orvan::download
