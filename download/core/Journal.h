#pragma once

#include "download/core/ReceiveJournal.h"
#include "store/CallTable.h"
#include "store/Result.h"

#include <QFile>
#include <QString>

#include <memory>
#include <vector>

namespace orvan::review {

// The folder of the download journals: "journal" in the program's data folder.
QString journalFolder();

// The raw record of one download: every byte the exchange sent, in order, on disk before it
// is read as a line. The file is "<id>.open" while the download awaits a decision and is
// renamed to "<id>.done" once its calls are stored or discarded; finished files stay as an
// archive of what the exchange sent.
class DownloadJournal : public download::ReceiveJournal
{
public:
    // Makes a new, empty journal in folder (created owner-only when missing).
    static Result<std::unique_ptr<DownloadJournal>> create(const QString& folder = journalFolder());
    ~DownloadJournal() override;

    // Writes the bytes, flushes and syncs them to disk before returning.
    Status append(QByteArrayView bytes) override;

    const QString& id() const { return m_id; }
    const QString& path() const { return m_path; }
    // Closes the file and marks the journal finished.
    Status finish();

private:
    DownloadJournal(QString id, QString path);
    QString m_id;
    QString m_path;
    QFile m_file;
};

struct JournalInfo
{
    QString id;
    QString path;
    bool finished = false;
    qint64 bytes = 0;
};

// One complete PBX line read back from a journal; line is its number (from 0) in the file.
struct JournalCall
{
    int line = -1;
    store::CallTexts texts;
};

// The journals in folder, oldest first.
Result<std::vector<JournalInfo>> listJournals(const QString& folder = journalFolder());
// The journal's identity (the file name without its state suffix).
QString journalId(const QString& path);
// The complete 64-byte lines of a journal, parsed; a trailing fragment is no call and stays
// only in the file.
Result<std::vector<JournalCall>> readJournal(const QString& path);
// Renames an open journal to its finished name, durably. A finished one is left as it is.
Status markJournalFinished(const QString& path);

} // namespace orvan::review
