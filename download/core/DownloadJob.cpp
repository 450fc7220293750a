/*
 * Carries calls from a run or a reopened journal to the database and closes the journal behind
 * them. A job from start() holds an open journal and gets its calls in download(), which checks
 * the run's list against the bytes read back; a job from resume() has no journal object and brings
 * its calls along. takeOver() and discard() both go through finish(), which renames the journal
 * and moves m_path with it, so an outcome is noted only afterwards. The free functions at the end
 * turn gathered calls into sums and German notes.
 */
#include "download/core/DownloadJob.h"

#include "common/Plural.h"

#include "download/core/FileRead.h"
#include "download/core/NewCallsModel.h"
#include "download/core/PbxLine.h"
#include "store/Call.h"

#include <QFileInfo>

#include <algorithm>

namespace orvan::download {

DownloadJob::~DownloadJob() = default;

Result<std::unique_ptr<DownloadJob>> DownloadJob::start(const QString& folder)
{
    auto journal = DownloadJournal::create(folder);
    if (!journal)
        return Error{journal.error()};
    std::unique_ptr<DownloadJob> job(new DownloadJob);
    // Read before the next line, which moves the journal out of the result.
    job->m_path = (*journal)->path();
    job->m_journal = std::move(journal).value();
    return job;
}

std::unique_ptr<DownloadJob> DownloadJob::resume(const QString& journalPath,
                                                 std::vector<JournalCall> calls,
                                                 const QString& source, const QString& file)
{
    // m_journal stays null here, and that is what makes download() hand these calls back
    // untouched; a non-empty m_source later selects the first branch of takeOver().
    std::unique_ptr<DownloadJob> job(new DownloadJob);
    job->m_path = journalPath;
    job->m_source = source;
    job->m_file = file;
    job->m_calls.calls = std::move(calls);
    return job;
}

const DownloadedCalls& DownloadJob::download(const Run& run)
{
    if (!m_journal)
        return m_calls;
    download::NewCallsModel list;
    const RunReport report = run(list, *m_journal);
    m_calls.runFailure = report.failure;
    m_calls.journalError = report.journalError;
    const std::vector<store::CallTexts>& read = list.items();

    // Read back even after a failed run. If this fails, bytes stays empty, no line matches, and
    // the lines the run read count as missing from the journal; an append error noted before keeps
    // its place as the reason.
    auto written = readJournalBytes(m_path);
    if (!written && m_calls.journalError.isEmpty())
        m_calls.journalError = written.error();
    const QByteArray bytes = written ? std::move(written).value() : QByteArray();

    // The run cuts the stream into 64-byte pieces from its start: the journal holds the run's
    // line i when its bytes from i * 64 on are the ones the run read.
    constexpr qint64 L = download::kPbxLineLength;
    // The length is tested before slicing, since a slice must not pass the end. For i = 2 the
    // journal needs at least 192 bytes, and bytes 128 to 191 are compared.
    const auto inJournal = [&](size_t i) {
        const QByteArray& line = list.line(i);
        return line.size() == L && qint64(i + 1) * L <= bytes.size() &&
               QByteArrayView(bytes).sliced(qint64(i) * L, L) == QByteArrayView(line);
    };
    // Only an unbroken row from the start counts: after the first mismatch no later line is looked
    // at.
    size_t matching = 0;
    while (matching < read.size() && inJournal(matching))
        ++matching;

    // The calls are read from the journal when it holds every line the run read, and so the
    // lines that became whole only as the run ended: the exchange has sent and forgotten them
    // too. Else they are read from what the run read, as the journal is read; the journal
    // holds the first of them.
    const bool journalWhole = matching == read.size();
    bool bytesKept = true;
    QByteArray received;
    if (!journalWhole)
        for (size_t i = 0; i < read.size(); ++i) {
            bytesKept = bytesKept && !list.line(i).isEmpty();
            received += list.line(i);
        }
    if (!bytesKept) {
        // Lines handed over without their bytes cannot be read again: each is a call.
        for (size_t i = 0; i < read.size(); ++i)
            m_calls.calls.push_back(i < matching ? JournalCall{int(i), read[i], qint64(i) * L}
                                                 : JournalCall{-1, read[i]});
    } else {
        const JournalScan scan = scanJournalBytes(journalWhole ? bytes : received);
        // How far from the start the scanned bytes agree with the journal. With three matching
        // lines out of more it is 192: a call at 128 ends there and gets a line number, one at 130
        // ends at 194 and gets -1.
        const qint64 held = journalWhole ? bytes.size() : qint64(matching) * L;
        m_calls.calls.reserve(scan.size());
        for (size_t i = 0; i < scan.size(); ++i) {
            const qint64 at = scan.offsets[i];
            const int line = at + L <= held ? int(i) : -1;
            // A line the run read at its place keeps the texts the run cut from it.
            const size_t k = size_t(at / L);
            // The line number counts calls, k counts 64-byte places, and damage parts them: after
            // 10 stray bytes the first call has i = 0 but at = 10, so it is cut afresh. The test
            // of k is needed because the journal can hold a line that the list does not.
            if (at % L == 0 && k < read.size() &&
                QByteArrayView(scan.bytes).sliced(at, L) == QByteArrayView(list.line(k)))
                m_calls.calls.push_back({line, read[k], at});
            else
                m_calls.calls.push_back(journalCall(scan.bytes, line, at));
            // Here at counts within the run's bytes and is no place in the journal file.
            if (line < 0)
                m_calls.calls.back().offset = -1;
        }
        m_calls.damaged = scan.damaged;
        // Bytes left at the end of received are not the tail of the journal file, so they are
        // reported as damage. With 192 bytes and calls at 10 and 74, the last 54 become a damaged
        // piece at 138.
        if (journalWhole)
            m_calls.fragment = scan.fragment;
        else if (scan.fragment > 0)
            m_calls.damaged.push_back({scan.bytes.size() - scan.fragment, scan.fragment});
        for (DamagedBytes& damaged : m_calls.damaged)
            damaged.inJournal = damaged.offset + damaged.length <= held;
    }
    if (!journalWhole) {
        const auto journalled =
            std::count_if(m_calls.calls.begin(), m_calls.calls.end(),
                          [](const JournalCall& call) { return call.line >= 0; });
        m_calls.notInJournal = int(qsizetype(m_calls.calls.size()) - journalled);
        if (m_calls.journalError.isEmpty())
            m_calls.journalError =
                QStringLiteral("Das Journal enthält nur %1 der %2 gelesenen Verbindungen.")
                    .arg(journalled)
                    .arg(m_calls.calls.size());
    }

    // Lets go of the file before it may be removed, and turns a later download() into a plain
    // return of m_calls.
    m_journal.reset();
    if (removeIfEmpty(m_path))
        m_path.clear();
    return m_calls;
}

Result<TakeOverOutcome> DownloadJob::takeOver(store::Maske& maske,
                                              const std::vector<JournalCall>& items)
{
    // Calls from a file are keyed by their source, so journalKey() is not asked, and no outcome
    // note is written on this way.
    if (!m_source.isEmpty()) {
        auto outcome = download::takeOver(maske, sourceKey(m_source, m_file), items);
        if (outcome && outcome->rejected.empty())
            if (Status s = finish(); !s)
                m_finishError = s.error();
        return outcome;
    }
    JournalKey key;
    // When no item has a line in the journal, the journal is not asked for a key. A key that
    // cannot be made ends the take-over before anything is stored.
    const bool journalled = std::any_of(items.begin(), items.end(),
                                        [](const JournalCall& call) { return call.line >= 0; });
    if (!m_path.isEmpty() && journalled) {
        auto found = journalKey(m_path);
        if (!found)
            return Error{found.error()};
        key = std::move(found).value();
    }
    key.logAs = QStringLiteral("Übernahme des Downloads");
    if (!m_path.isEmpty())
        key.logDetail = QFileInfo(m_path).fileName();
    auto outcome = download::takeOver(maske, key, items);
    if (outcome && outcome->rejected.empty()) {
        const QString journal = m_path;
        // The take-over has succeeded by now, so a failure from here on goes to m_finishError and
        // the outcome is still returned. finish() also succeeds without marking anything, for no
        // path or an empty journal, hence the test of m_finished before the note.
        if (Status s = finish(); !s)
            m_finishError = s.error();
        else if (!journal.isEmpty() && m_finished)
            if (Status noted = writeJournalOutcome(
                    m_path, {m_fromCommandLine ? JournalFate::CommandLine : JournalFate::TakenOver,
                             maske.Data.DatabaseName});
                !noted)
                m_finishError = noted.error();
    }
    return outcome;
}

Status DownloadJob::discard()
{
    if (Status s = finish(); !s)
        return s;
    return m_finished ? writeJournalOutcome(m_path, {JournalFate::Discarded, {}}) : Status{};
}

Status DownloadJob::finish()
{
    m_journal.reset();
    if (m_finished || m_path.isEmpty())
        return {};
    if (removeIfEmpty(m_path)) {
        m_path.clear();
        return {};
    }
    if (Status s = markJournalFinished(m_path); !s)
        return s;
    m_finished = true;
    // Follows the rename made by markJournalFinished(), which leaves any other ending alone. The 5
    // is the length of ".open": a.open becomes a.done.
    if (m_path.endsWith(QStringLiteral(".open")))
        m_path = m_path.chopped(5) + QStringLiteral(".done");
    return {};
}

ReviewTotals reviewTotals(const std::vector<JournalCall>& calls)
{
    ReviewTotals sums;
    for (const JournalCall& call : calls) {
        auto parsed = store::parseCall(call.texts);
        // Only a call with a key gets a second try. If that fails too, something other than the
        // extension does not convert, and the call counts as unreadable.
        if (!parsed && !call.key.isEmpty()) {
            // A record of a file names its extension the exchange's way ("Büro"), which the
            // take-over maps; the sums do not need it.
            store::CallTexts texts = call.texts;
            texts[store::Nst].clear();
            parsed = store::parseCall(texts);
        }
        if (!parsed) {
            ++sums.unreadable;
            continue;
        }
        sums.totals.addCall(store::parseDuration(parsed->dauer).value_or(0),
                            parsed->einheiten.value_or(0), parsed->betrag.value_or(0));
    }
    return sums;
}

QStringList downloadNotes(const DownloadedCalls& calls, const QString& journalPath)
{
    using common::plural;
    QStringList notes;
    // This note already names journalError, so the other one is for an error with no call missing.
    // The error text is put in last, because a later arg() would take a percent marker inside it
    // for its own.
    if (calls.notInJournal > 0)
        notes << plural(
                     calls.notInJournal,
                     QStringLiteral("%1 der %2 gelesenen Verbindungen steht nicht im Journal, nur "
                                    "in der Liste des Downloads: %3"),
                     QStringLiteral("%1 der %2 gelesenen Verbindungen stehen nicht im Journal, "
                                    "nur in der Liste des Downloads: %3"))
                     .arg(calls.notInJournal)
                     .arg(calls.calls.size())
                     .arg(calls.journalError);
    else if (!calls.journalError.isEmpty())
        notes << QStringLiteral("Das Journal konnte nicht vollständig geschrieben werden: %1")
                     .arg(calls.journalError);
    // The offset counts from 0, the message from 1: damage at offset 128 reads "ab Zeichen 129".
    for (const DamagedBytes& damaged : calls.damaged)
        notes << (damaged.inJournal
                      ? plural(damaged.length,
                               QStringLiteral("%1 beschädigtes Zeichen ab Zeichen %2 des Journals "
                                              "\"%3\" gehört zu keiner lesbaren Verbindung; es "
                                              "bleibt dort."),
                               QStringLiteral("%1 beschädigte Zeichen ab Zeichen %2 des Journals "
                                              "\"%3\" gehören zu keiner lesbaren Verbindung; sie "
                                              "bleiben dort."))
                      : plural(damaged.length,
                               QStringLiteral("%1 beschädigtes Zeichen ab Zeichen %2 des Downloads "
                                              "gehört zu keiner lesbaren Verbindung; das Journal "
                                              "\"%3\" enthält es nicht."),
                               QStringLiteral("%1 beschädigte Zeichen ab Zeichen %2 des Downloads "
                                              "gehören zu keiner lesbaren Verbindung; das Journal "
                                              "\"%3\" enthält sie nicht vollständig.")))
                     .arg(damaged.length)
                     .arg(damaged.offset + 1)
                     .arg(journalPath);
    // download() sets fragment only when the journal holds everything the run read, so the note
    // may say that the bytes stay there.
    if (calls.fragment > 0)
        notes << plural(
                     calls.fragment,
                     QStringLiteral("Am Ende kam noch %1 Zeichen, das keine ganze Verbindung ist; "
                                    "es bleibt im Journal \"%2\"."),
                     QStringLiteral("Am Ende kamen noch %1 Zeichen, die keine ganze Verbindung "
                                    "sind; sie bleiben im Journal \"%2\"."))
                     .arg(calls.fragment)
                     .arg(journalPath);
    return notes;
}

} // namespace orvan::download
