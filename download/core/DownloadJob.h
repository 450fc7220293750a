#pragma once

#include "common/Result.h"
#include "download/core/Journal.h"
#include "download/core/TakeOver.h"
#include "store/Totals.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace orvan::download {
class NewCallsModel;
}
namespace orvan::store {
class Maske;
}

namespace orvan::download {

// What one download brought: the calls to review and take over, and where each came from.
struct DownloadedCalls
{
    // In arrival order. A call with line -1 is only in the run's list: the journal missed it.
    std::vector<JournalCall> calls;
    int notInJournal = 0;
    // Why the journal does not hold every call read; empty when it does.
    QString journalError;
    // The run's own failure (the port), empty when it went well.
    QString runFailure;
    std::vector<DamagedBytes> damaged;
    qint64 fragment = 0;
};

// What the download itself reports once the line has fallen silent.
struct RunReport
{
    QString failure;      // the port did not open or was lost
    QString journalError; // the first append to the journal that failed
};

// One download from the exchange to the database: creates the journal, runs the download
// with it, reads the journal back and compares it with what the run read, takes the calls
// over and marks the journal finished. The review dialog and the command line both use it.
class DownloadJob
{
public:
    // The download: every byte goes to the journal before its line is appended to the list
    // with appendLine, so that the calls can be read again from the bytes.
    using Run =
        std::function<RunReport(download::NewCallsModel& list, download::ReceiveJournal& journal)>;

    // A new download with a new journal in folder.
    static Result<std::unique_ptr<DownloadJob>> start(const QString& folder = journalFolder());
    // The calls of a journal an earlier download left unfinished. With a source, the calls
    // are records of a file read in a format, taken over under the source (sourceKey), the
    // file named in the change log.
    static std::unique_ptr<DownloadJob> resume(const QString& journalPath,
                                               std::vector<JournalCall> calls,
                                               const QString& source = {},
                                               const QString& file = {});
    ~DownloadJob();

    // Runs the download (once) and gathers its calls. A journal that holds nothing is removed.
    const DownloadedCalls& download(const Run& run);
    const DownloadedCalls& calls() const { return m_calls; }

    // Stores the items (some or all of calls(), in order) into the record buffer's database.
    // The journal is marked finished once nothing is refused; a refused call keeps it open.
    // A journal that cannot be marked does not undo the take-over: see finishError.
    Result<TakeOverOutcome> takeOver(store::Maske& maske, const std::vector<JournalCall>& items);
    // Why the journal could not be marked finished; empty when it could.
    const QString& finishError() const { return m_finishError; }
    // The user gave the calls up: the journal is marked finished as it is.
    Status discard();

    // Empty when no journal is left (none could be kept, or an empty one was removed).
    const QString& journalPath() const { return m_path; }
    // The job runs for the command line: its journal notes so when taken over.
    void setFromCommandLine() { m_fromCommandLine = true; }
    bool finished() const { return m_finished; }

private:
    DownloadJob() = default;
    Status finish();

    std::unique_ptr<DownloadJournal> m_journal;
    QString m_path;
    QString m_source;
    QString m_file;
    DownloadedCalls m_calls;
    bool m_fromCommandLine = false;
    bool m_finished = false;
    QString m_finishError;
};

// The sums of calls to be reviewed, each converted as the take-over converts it
// (store::parseCall); a call that does not convert is only counted as unreadable.
struct ReviewTotals
{
    store::CallTotals totals;
    int unreadable = 0;
};
ReviewTotals reviewTotals(const std::vector<JournalCall>& calls);

// One line per fact for the user: how many calls were read, how many only the run's list
// holds and why, the damaged bytes and the unfinished last line. Empty when there is nothing
// beyond the count of calls to say.
QStringList downloadNotes(const DownloadedCalls& calls, const QString& journalPath);

} // namespace orvan::download
