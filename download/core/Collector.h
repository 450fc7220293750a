#pragma once

#include "common/Result.h"
#include "download/core/CollectorState.h"
#include "download/core/Journal.h"
#include "formats/CallEvents.h"
#include "formats/Definition.h"
#include "formats/RecordReader.h"
#include "store/Maske.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The collector of one source: every byte received goes into the day's journal first; the
// calls the bytes complete are taken over in batches. Each batch reads only what came since
// the one before, and records how far the journal is taken over in the same transaction as its
// calls, so that memory and time stay the same all day and a start after a crash (kill -9 at
// any moment) takes over exactly what the journal holds beyond that mark.
namespace orvan::download {

// Records read from bytes fed in any pieces, a whole line at a time; offsets count in the
// journal from the first byte fed (firstOffset).
class RecordStream
{
public:
    RecordStream(const formats::Definition& def, qint64 firstOffset);

    void feed(QByteArrayView bytes);
    // The records and bad lines since the last take.
    formats::ReadOutcome take();
    // The first byte after the last whole line fed: everything before it is read.
    qint64 wholeEnd() const;
    // Where reading must begin again to know the calls still running at wholeEnd.
    qint64 resumeAt() const;
    // Calls begun and not ended, and whether the bytes fed end on a line's end.
    int running() const;
    bool atLineEnd() const;

private:
    const formats::Definition& m_def;
    std::optional<formats::CallEventReader> m_events;
    QByteArray m_tail;
    qint64 m_tailOffset = 0;
    formats::ReadOutcome m_out;
};

class Collector
{
public:
    struct Options
    {
        formats::Definition def;
        QString source;
        // The folder of its journals in the journal folder, and the name of its state file.
        QString folderName;
        std::function<Result<std::unique_ptr<store::Maske>>()> openDatabase;
        // Now; the system clock when not given.
        std::function<QDateTime()> clock;
        // Where its log lines go (without date and time: the caller puts them in front).
        std::function<void(const QString&)> info;
        std::function<void(const QString&)> error;
    };

    explicit Collector(Options options);
    ~Collector();

    // The folder of the journals.
    const QString& folder() const { return m_folder; }
    // Takes over what earlier days' journals left and opens today's.
    Status start();
    // The sink of the source: journalled (flushed and synced) before it returns.
    Status append(QByteArrayView bytes);
    // Takes over the calls completed since the last batch; a take-over that fails (the
    // database locked or unreachable for a while) is tried again with the next: the calls wait
    // in the journal and in memory meanwhile.
    Status batch();

    void connected(bool now);
    void stopped();
    void log(const QString& text);
    // Said and kept in the state as the last error.
    void logError(const QString& text);
    const CollectorState& state() const { return m_state; }
    QString journalPath() const;

private:
    QDateTime now() const;
    void saveState();
    Status openDay();
    Status sync(store::Maske& maske);
    Status takeOverPending(store::Maske& maske);
    void retain(store::Maske& maske);
    Status takeOverWhole(const QString& path);
    void report(formats::ReadOutcome read);
    Status appendTo(QByteArrayView bytes);
    Status switchDay();

    Options m_o;
    QString m_folder;
    QString m_statePath;
    QDate m_day;
    QDate m_retainedOn;
    std::unique_ptr<DownloadJournal> m_journal;
    std::unique_ptr<store::Maske> m_maske;
    qint64 m_bytesAtOpen = 0;
    // Read up to the journal's end (after a start or a new day: once the database told how far
    // the journal is taken over).
    bool m_synced = false;
    std::unique_ptr<RecordStream> m_stream;
    // Whether the database records the journal's progress (or the journal began empty): its
    // calls are new by their place.
    bool m_countOnly = false;
    qint64 m_recordedFrom = -1;
    qint64 m_recordedTo = -1;
    std::vector<formats::Record> m_pending;
    qint64 m_rejectedInJournal = 0;
    CollectorState m_state;
    bool m_stateChanged = false;
    bool m_stateFailed = false;
    QString m_takeOverError;
};

} // namespace orvan::download
