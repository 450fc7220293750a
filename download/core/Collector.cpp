/*
 * Collects call records that arrive as a byte stream, writing the bytes to a journal per day
 * before anything is read from them. The stream parser turns journal bytes into records, which
 * wait in a pending list until a batch stores them together with the journal range handled so far.
 * That range lets a restart or a failed take-over resume from the journal without losing calls.
 * start() must succeed before bytes are appended, because it opens the day's journal; batch() is
 * then called repeatedly, and also runs when the day changes.
 */
#include "download/core/Collector.h"

#include "common/Plural.h"
#include "download/core/Retention.h"
#include "download/core/TakeOver.h"
#include "store/Database.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace orvan::download {

namespace {

// The journal is read again in pieces of this size, so that a long day's journal is never held
// whole.
constexpr qint64 kReadPiece = 1 << 20;

// The journal id of a day, such as "sammeln-20240305" for 5 March 2024. start() compares ids of
// this form to tell today's journal from older ones.
QString dayId(const QDate& day)
{
    return QStringLiteral("sammeln-") + day.toString(QStringLiteral("yyyyMMdd"));
}

// A range of journal bytes: up to "to" everything is dealt with, and reading begins again at
// "from", which lies earlier while a call is still open. "known" tells a missing row from a
// recorded 0 to 0.
struct Progress
{
    bool known = false;
    qint64 from = 0;
    qint64 to = 0;
};

Result<Progress> readProgress(store::Database& db, const QString& source, const QString& journal)
{
    Progress p;
    // A missing table means no progress yet, not an error; it is made only when progress is first
    // written.
    auto has = db.hasTable(QStringLiteral("Sammelstand"));
    if (!has)
        return Error{has.error()};
    if (!*has)
        return p;
    auto rows = db.query("SELECT \"Ab\", \"Bis\" FROM \"Sammelstand\" WHERE \"Quelle\" = $1 AND "
                         "\"Journal\" = $2",
                         {source, journal});
    if (!rows)
        return Error{rows.error()};
    if (rows->empty())
        return p;
    const auto from = rows->front().number(0);
    const auto to = rows->front().number(1);
    if (!from || !to)
        return Error{QStringLiteral("Eine Zeile der Tabelle \"Sammelstand\" ist keine Zahl.")};
    return Progress{true, *from, *to};
}

// Keeps one row per source and journal: the first write inserts it, later ones replace both
// offsets. It runs as the last argument of takeOver(), so that progress and calls belong together.
Status writeProgress(store::Database& db, const QString& source, const QString& journal,
                     qint64 from, qint64 to)
{
    if (Status s = db.ensureTable(QStringLiteral("Sammelstand")); !s)
        return s;
    auto done = db.run("INSERT INTO \"Sammelstand\" (\"Quelle\", \"Journal\", \"Ab\", \"Bis\") "
                       "VALUES ($1, $2, $3, $4) ON CONFLICT (\"Quelle\", \"Journal\") DO UPDATE "
                       "SET \"Ab\" = excluded.\"Ab\", \"Bis\" = excluded.\"Bis\"",
                       {source, journal, from, to});
    if (!done)
        return Error{done.error()};
    return {};
}

// Appends the records and faults in order and sums the counters, so that results of several pieces
// read like one.
void addOutcome(formats::ReadOutcome& to, formats::ReadOutcome&& from)
{
    for (formats::Record& r : from.records)
        to.records.push_back(std::move(r));
    for (formats::BadRecord& b : from.bad)
        to.bad.push_back(std::move(b));
    to.notCharged += from.notCharged;
    to.skippedLines += from.skippedLines;
    to.unanswered += from.unanswered;
}

} // namespace

// The first offset is the journal position of the first byte that will be fed, so that the offsets
// reported count from the start of the journal even when reading begins in the middle.
RecordStream::RecordStream(const formats::Definition& def, qint64 firstOffset)
    : m_def(def), m_tailOffset(firstOffset)
{
    if (def.framing == formats::Framing::CallEvents)
        m_events.emplace(def, firstOffset);
}

// Pieces may be cut anywhere. Event formats go to their own reader; for the others the unfinished
// end stays in the tail until later bytes complete it.
void RecordStream::feed(QByteArrayView bytes)
{
    if (m_events) {
        m_events->feed(bytes);
        return;
    }
    m_tail.append(bytes);
    // Whole lines only: the line being received is read with the next piece.
    qsizetype whole = m_tail.size();
    // Records without line ends are cut by length alone: with a length of 80 and 200 bytes in the
    // tail, 160 are read and 40 wait.
    if (m_def.framing == formats::Framing::Fixed && !m_def.lineEnds) {
        whole -= whole % m_def.lineLength;
    } else {
        while (whole > 0 && m_tail[whole - 1] != '\n' && m_tail[whole - 1] != '\r')
            --whole;
    }
    if (whole == 0)
        return;
    const QByteArrayView lines = QByteArrayView(m_tail).first(whole);
    auto read = formats::readRecords(m_def, lines);
    if (read) {
        // The reader counts from the start of the tail. A record at 120 in a tail that began at
        // journal byte 4096 gets offset 4216.
        for (formats::Record& r : read->records)
            r.offset += m_tailOffset;
        for (formats::BadRecord& b : read->bad)
            b.offset += m_tailOffset;
        addOutcome(m_out, std::move(read).value());
    } else {
        // Not one line in the format: all of them are reported, the bytes stay in the journal.
        m_out.bad.push_back({0, m_tailOffset, qint64(whole), read.error()});
    }
    // The offset moves by exactly the bytes removed, also after a failed read, so it keeps naming
    // the journal position of the tail's first byte.
    m_tail.remove(0, whole);
    m_tailOffset += whole;
}

// Hands over what was read since the last call and leaves the outcome empty, so that no record is
// delivered twice.
formats::ReadOutcome RecordStream::take()
{
    if (m_events)
        return m_events->take();
    return std::exchange(m_out, formats::ReadOutcome{});
}

qint64 RecordStream::wholeEnd() const
{
    return m_events ? m_events->wholeEnd() : m_tailOffset;
}

// Where a new reader must begin to see running calls whole. With a call open since byte 500 and
// whole lines up to 900, this is 500 while wholeEnd() is 900; with none open both are the same.
qint64 RecordStream::resumeAt() const
{
    if (m_events)
        if (const qint64 open = m_events->earliestOpen(); open >= 0)
            return std::min(open, wholeEnd());
    return wholeEnd();
}

int RecordStream::running() const
{
    return m_events ? m_events->running() : 0;
}

bool RecordStream::atLineEnd() const
{
    return m_events ? m_events->pending() == 0 : m_tail.isEmpty();
}

// Fills the state in memory only; start() is what first writes it after the older journals are
// done.
Collector::Collector(Options options)
    : m_o(std::move(options)), m_folder(formatJournalFolder(m_o.folderName)),
      m_statePath(collectorStatePath(m_o.folderName))
{
    m_state.source = m_o.source;
    m_state.format = m_o.def.name;
    m_state.pid = QCoreApplication::applicationPid();
    m_state.started = now();
    m_state.running = true;
}

Collector::~Collector() = default;

QDateTime Collector::now() const
{
    return m_o.clock ? m_o.clock() : QDateTime::currentDateTime();
}

QString Collector::journalPath() const
{
    return m_journal ? m_journal->path() : QString();
}

// The flag is cleared before writing because logError() sets it again. A failed write is reported
// only once, so that an unwritable state file does not add an error at every batch.
void Collector::saveState()
{
    m_stateChanged = false;
    if (Status s = writeCollectorState(m_statePath, m_state); !s && !m_stateFailed) {
        m_stateFailed = true;
        logError(s.error());
    }
}

void Collector::connected(bool now)
{
    // The parameter hides the method of the same name, hence this->.
    m_state.connectedSince = now ? this->now() : QDateTime();
    saveState();
}

void Collector::stopped()
{
    m_state.running = false;
    m_state.connectedSince = QDateTime();
    saveState();
}

void Collector::log(const QString& text)
{
    if (m_o.info)
        m_o.info(text);
}

// Besides passing the text on, keeps it as the state's last error. It reaches the state file with
// the next saveState(), which batch() calls when something changed.
void Collector::logError(const QString& text)
{
    if (m_o.error)
        m_o.error(text);
    m_state.lastError = text;
    m_state.lastErrorAt = now();
    m_stateChanged = true;
}

// Unfinished journals of earlier days are taken over before today's is opened; a failure there
// ends the start. Today's is left out because openDay() goes on appending to it.
Status Collector::start()
{
    auto journals = listJournals(m_folder);
    if (!journals)
        return Error{journals.error()};
    m_day = now().date();
    const QString today = dayId(m_day);
    for (const JournalInfo& j : *journals)
        if (!j.finished && j.id != today)
            if (Status s = takeOverWhole(j.path); !s)
                return s;
    saveState();
    return openDay();
}

// Resets all that belongs to one journal. The size is taken before this run appends anything, as
// sync() needs to know whether the journal held bytes already. With m_synced false, the next batch
// reads the journal from the file.
Status Collector::openDay()
{
    auto journal = DownloadJournal::openToAppend(m_folder, dayId(m_day));
    if (!journal)
        return Error{journal.error()};
    m_journal = std::move(journal).value();
    m_bytesAtOpen = QFileInfo(m_journal->path()).size();
    m_synced = false;
    m_stream.reset();
    m_pending.clear();
    m_rejectedInJournal = 0;
    return {};
}

// Reads the day's journal from where the database says its take-over must begin again: the
// calls that completed before the recorded end are stored already, the rest are pending.
Status Collector::sync(store::Maske& maske)
{
    store::Database* db = maske.Data.database();
    if (!db)
        return Error{QStringLiteral("Es ist keine Datenbank geöffnet.")};
    auto progress = readProgress(*db, m_o.source, m_journal->id());
    if (!progress)
        return Error{progress.error()};
    QFile file(m_journal->path());
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("Das Journal \"%1\" kann nicht gelesen werden (%2).")
                         .arg(file.fileName(), file.errorString())};
    const qint64 from = progress->known ? progress->from : 0;
    const qint64 to = progress->known ? progress->to : 0;
    // Offsets past the end of the file would point at bytes that are not there, so a shortened
    // journal stops the take-over.
    if (file.size() < to)
        return Error{QStringLiteral("Das Journal \"%1\" ist kürzer, als die Datenbank es "
                                    "übernommen hat (%2 statt %3 Bytes); es wird nicht weiter "
                                    "gesammelt.")
                         .arg(file.fileName())
                         .arg(file.size())
                         .arg(to)};
    // With 500 to 900 recorded, the stream starts at 500 and drops what completes before 900. A
    // call begun at 500 and still open at 900 thus keeps its beginning and comes out whole later.
    auto stream = std::make_unique<RecordStream>(m_o.def, from);
    if (!file.seek(from))
        return Error{file.errorString()};
    // Before the recorded end everything is stored or was reported.
    for (qint64 at = from; at < to;) {
        // The piece is capped at the recorded end, so that no record from beyond it is thrown away
        // with the others.
        const QByteArray piece = file.read(std::min(kReadPiece, to - at));
        if (piece.isEmpty())
            return Error{file.errorString()};
        stream->feed(piece);
        (void)stream->take();
        at += piece.size();
    }
    formats::ReadOutcome rest;
    for (;;) {
        const QByteArray piece = file.read(kReadPiece);
        if (piece.isEmpty())
            break;
        stream->feed(piece);
        addOutcome(rest, stream->take());
    }
    // The members change only after the whole journal was read. An error further up leaves
    // m_synced false, and the next batch starts the reading afresh.
    m_stream = std::move(stream);
    // False only for a journal that had bytes when opened but no progress row; takeOverPending()
    // sets it to true after its first success.
    m_countOnly = progress->known || m_bytesAtOpen == 0;
    m_recordedFrom = from;
    m_recordedTo = to;
    m_synced = true;
    report(std::move(rest));
    return {};
}

void Collector::report(formats::ReadOutcome read)
{
    for (const formats::BadRecord& b : read.bad)
        logError(QStringLiteral("Nicht gespeichert (Journal \"%1\", Byte %2): %3")
                     .arg(journalPath())
                     .arg(b.offset)
                     .arg(b.reason));
    for (formats::Record& r : read.records)
        m_pending.push_back(std::move(r));
}

// The journal comes first, so that the stream never knows bytes the file lacks. Before the first
// sync nothing is fed, because sync() reads those bytes from the file; feeding them too would
// count them twice.
Status Collector::appendTo(QByteArrayView bytes)
{
    if (Status s = m_journal->append(bytes); !s)
        return s;
    if (m_synced)
        m_stream->feed(bytes);
    return {};
}

// A new day's journal begins at the first line end with no call running, so that a call
// across midnight stays whole in the old one.
Status Collector::switchDay()
{
    if (m_synced && (m_stream->running() > 0 || !m_stream->atLineEnd()))
        return {};
    // batch() also does the first sync where it is still due, which is why the same conditions are
    // tested again below.
    if (Status s = batch(); !s)
        return {}; // said there; the bytes go on into the old journal
    // Pending calls exist only in memory and belong to this journal's progress, so the journal is
    // not left until they are stored.
    if (!m_synced || m_stream->running() > 0 || !m_stream->atLineEnd() || !m_pending.empty())
        return {};
    const QString old = m_journal->path();
    const bool complete = m_rejectedInJournal == 0;
    m_journal.reset();
    // An old journal with calls left out stays open: the next start reads it whole again.
    if (complete)
        if (Status s = markJournalFinished(old); !s)
            return s;
    m_day = now().date();
    return openDay();
}

Status Collector::append(QByteArrayView bytes)
{
    // switchDay() may succeed without switching, so the date is compared again after it. Each turn
    // then feeds one line to the old journal and retries, which finds the earliest point where the
    // day can change.
    while (!bytes.isEmpty() && now().date() != m_day) {
        if (Status s = switchDay(); !s)
            return s;
        if (now().date() == m_day)
            break;
        // Still in the old journal: one line at a time until no call runs.
        qsizetype end = 0;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        // A CR LF pair stays together: for "A\r\nB" the piece is the first three bytes. Without
        // any line end, the minimum below takes all that is left.
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() &&
            bytes[end + 1] == '\n')
            ++end;
        end = std::min(end + 1, bytes.size());
        if (Status s = appendTo(bytes.first(end)); !s)
            return s;
        bytes = bytes.sliced(end);
    }
    if (bytes.isEmpty())
        return {};
    if (Status s = appendTo(bytes); !s)
        return s;
    m_state.lastReceived = now();
    m_stateChanged = true;
    return {};
}

// Does nothing with the database when neither calls nor offsets moved. A failure keeps the journal
// and the pending calls, so that the next call tries again.
Status Collector::batch()
{
    Status result;
    if (m_journal) {
        if (m_synced)
            report(m_stream->take());
        // The order matters: m_stream is null until the first sync, and the test of m_synced keeps
        // the later ones from touching it.
        const bool moved = !m_synced || !m_pending.empty() ||
                           m_stream->wholeEnd() != m_recordedTo ||
                           m_stream->resumeAt() != m_recordedFrom;
        if (moved) {
            // The connection stays open between batches: the file's check before writing then
            // runs only when another program wrote to it, not over the whole file each time.
            if (!m_maske) {
                auto maske = m_o.openDatabase();
                if (maske)
                    m_maske = std::move(maske).value();
                else
                    result = Error{maske.error()};
            }
            if (m_maske && !m_synced)
                result = sync(*m_maske);
            if (result && m_synced)
                result = takeOverPending(*m_maske);
            if (result && m_maske && m_retainedOn != now().date())
                retain(*m_maske);
            if (!result)
                m_maske.reset(); // opened again for the next try
        }
        if (!result) {
            // The same error on every retry is logged once; a different one, or the same after a
            // success in between, is logged again.
            if (result.error() != m_takeOverError)
                logError(QStringLiteral("Die Übernahme gelingt nicht, sie wird wiederholt (die "
                                        "Bytes bleiben im Journal): %1")
                             .arg(result.error()));
            m_takeOverError = result.error();
        } else {
            m_takeOverError.clear();
        }
    }
    if (m_stateChanged)
        saveState();
    return result;
}

// The retention period once a day, after the day's first take-over; a failure is said and
// tried again the next day.
void Collector::retain(store::Maske& maske)
{
    // Set before the work, so that a failure too counts as today's attempt.
    m_retainedOn = now().date();
    auto plan = planRetention(maske.Data, m_retainedOn);
    // A period of 0 months, or nothing to delete, ends without a message; a failed plan goes on to
    // be logged below.
    if (plan && (plan->calls.months == 0 || plan->empty()))
        return;
    auto done =
        plan ? applyRetention(maske.Data, *plan) : Result<RetentionRun>(Error{plan.error()});
    if (done)
        log(QStringLiteral("Gelöscht: ") + retentionSummary(*done));
    else
        logError(done.error());
}

// The pending calls and the journal's new progress, in one transaction.
Status Collector::takeOverPending(store::Maske& maske)
{
    // Both offsets are fixed here and written by the callback, so they describe the same state of
    // the stream as the pending calls.
    const qint64 from = m_stream->resumeAt();
    const qint64 to = m_stream->wholeEnd();
    // Moved offsets alone still go on, so that bytes without a completed call are recorded as
    // handled.
    if (m_pending.empty() && from == m_recordedFrom && to == m_recordedTo)
        return {};
    std::vector<JournalCall> calls;
    calls.reserve(m_pending.size());
    for (const formats::Record& r : m_pending)
        calls.push_back({r.line - 1, r.texts, r.offset, r.key});
    JournalKey key;
    key.source = m_o.source;
    key.countOnly = m_countOnly;
    key.logAs = QStringLiteral("Übernahme beim Sammeln");
    key.logDetail = m_journal->path();
    size_t next = 0;
    auto outcome = takeOver(
        maske, key, calls.size(),
        [&](QString&) -> const JournalCall* {
            // Calls are handed out one at a time in journal order; null marks the end.
            return next < calls.size() ? &calls[next++] : nullptr;
        },
        [&](const TakeOverOutcome&) {
            return writeProgress(*maske.Data.database(), m_o.source, m_journal->id(), from, to);
        });
    if (!outcome)
        return Error{outcome.error()};
    // Reached only on success. After an error the pending calls and old offsets stay as they were
    // for the next batch.
    m_pending.clear();
    m_countOnly = true;
    m_recordedFrom = from;
    m_recordedTo = to;
    // Any count above 0 keeps switchDay() from marking the journal finished.
    m_rejectedInJournal += qint64(outcome->rejected.size());
    for (const RejectedCall& r : outcome->rejected) {
        const store::CallTexts& t = calls[size_t(r.index)].texts;
        logError(QStringLiteral("Nicht gespeichert (%1 %2, %3): %4")
                     .arg(t[store::Datum], t[store::Uhrzeit], r.number, r.reason));
    }
    if (!outcome->stored.empty()) {
        const QDateTime at = now();
        // Counts by the time of storing, not by the date of the call: after 40 calls yesterday,
        // the first 3 stored today make it 3.
        if (m_state.day != at.date()) {
            m_state.day = at.date();
            m_state.callsToday = 0;
        }
        m_state.callsToday += qint64(outcome->stored.size());
        m_state.lastStored = at;
        m_stateChanged = true;
        log(QStringLiteral("Gespeichert: %1")
                .arg(common::verbindungen(qint64(outcome->stored.size()))));
    }
    for (const QString& line : tariffLines(*outcome))
        log(line);
    return {};
}

// An earlier day's journal is read whole, its calls known again by their keys (every call a
// collector stores counts its key): so that calls left out for a reason mended since (an
// extension mapped) are stored now, and the rest once. It is marked finished once none is left
// out.
Status Collector::takeOverWhole(const QString& path)
{
    // No progress row is read or written here; the journal is parsed from byte 0 each time.
    auto bytes = readJournalBytes(path);
    if (!bytes)
        return Error{bytes.error()};
    RecordStream stream(m_o.def, 0);
    stream.feed(*bytes);
    formats::ReadOutcome read = stream.take();
    for (const formats::BadRecord& b : read.bad)
        logError(QStringLiteral("Nicht gespeichert (Journal \"%1\", Byte %2): %3")
                     .arg(path)
                     .arg(b.offset)
                     .arg(b.reason));
    std::vector<JournalCall> calls;
    calls.reserve(read.records.size());
    // The texts are moved out of the records, so the messages below take them from calls, where a
    // rejected call's index points.
    for (formats::Record& r : read.records)
        calls.push_back({r.line - 1, std::move(r.texts), r.offset, std::move(r.key), r.privat});
    auto maske = m_o.openDatabase();
    if (!maske)
        return Error{maske.error()};
    JournalKey key;
    key.source = m_o.source;
    key.logAs = QStringLiteral("Übernahme beim Sammeln");
    key.logDetail = path;
    auto outcome = takeOver(**maske, key, calls);
    if (!outcome)
        return Error{outcome.error()};
    for (const RejectedCall& r : outcome->rejected) {
        const store::CallTexts& t = calls[size_t(r.index)].texts;
        logError(QStringLiteral("Nicht gespeichert (%1 %2, %3): %4")
                     .arg(t[store::Datum], t[store::Uhrzeit], r.number, r.reason));
    }
    if (!outcome->stored.empty())
        log(QStringLiteral("Gespeichert aus \"%1\": %2")
                .arg(path, common::verbindungen(qint64(outcome->stored.size()))));
    for (const QString& line : tariffLines(*outcome))
        log(line);
    // Calls without an end are only reported; they do not keep the journal unfinished as rejected
    // ones do.
    if (stream.running() > 0)
        logError(QStringLiteral("\"%1\": %2 endeten nicht mehr in diesem Journal.")
                     .arg(path, common::verbindungen(stream.running())));
    if (outcome->rejected.empty())
        return markJournalFinished(path);
    return {};
}

} // namespace orvan::download
