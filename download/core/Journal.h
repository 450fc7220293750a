#pragma once

#include "common/Result.h"
#include "download/core/ReceiveJournal.h"
#include "store/CallTable.h"

#include <QFile>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace orvan::download {

// The folder of the download journals: "journal" in the program's data folder.
QString journalFolder();
// The folder of the journals of files read with the format definition of that name.
QString formatJournalFolder(const QString& format);

// The raw record of one download: every byte the exchange sent, in order, on disk before it
// is read as a line. The file is "<id>.open" while the download awaits a decision and is
// renamed to "<id>.done" once its calls are stored or discarded; finished files stay as an
// archive of what the exchange sent.
class DownloadJournal : public download::ReceiveJournal
{
public:
    // Makes a new, empty journal in folder (created owner-only when missing).
    static Result<std::unique_ptr<DownloadJournal>> create(const QString& folder = journalFolder());
    // The same for the bytes of a file read with the format definition of that name: in the
    // journal folder's subfolder of the format, apart from the exchange's journals.
    static Result<std::unique_ptr<DownloadJournal>> createForFormat(const QString& format);
    // The open journal "<id>.open" in folder, to append to: made when missing (a collector's
    // journal of one day, opened again by each start that day).
    static Result<std::unique_ptr<DownloadJournal>> openToAppend(const QString& folder,
                                                                 const QString& id);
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

// One complete PBX line read back from a journal: line is its number (from 0) among the
// journal's calls, offset the place of its first byte in the file. A call that is not in any
// journal has line -1.
struct JournalCall
{
    int line = -1;
    store::CallTexts texts;
    // -1: at line * 64, where the stream is unbroken.
    qint64 offset = -1;
    // A record of a file read with a format definition: what it is known again by among the
    // records of its source (empty for the exchange's lines, which are known by their place).
    QByteArray key{};
    // The record says the call is private (a format's "Privat" field).
    bool privat = false;

    qint64 byteOffset() const { return offset >= 0 ? offset : qint64(line) * 64; }
};

// Whether the 64 bytes of piece are a whole PBX line: the blank that begins it, the separators
// of the date, the times and the amount and the CR LF that ends it are at their places, with
// digits in the date and the times. The other values are not looked at.
bool isWholeLine(QByteArrayView piece);

// The call of the 64 bytes at offset in bytes, the line-th call of its journal: the one place
// where the bytes of a journal become a call.
JournalCall journalCall(QByteArrayView bytes, int line, qint64 offset);

// Bytes between calls that belong to no call: noise on the line or a line that lost bytes.
struct DamagedBytes
{
    qint64 offset = 0;
    qint64 length = 0;
    // Whether the journal holds them; a download whose journal fell short read them itself.
    bool inJournal = true;
};

// A journal read back: its calls, what lies between them, and what it is by content.
struct JournalContents
{
    std::vector<JournalCall> calls;
    std::vector<DamagedBytes> damaged;
    // Bytes after the last whole line: the start of a line the exchange did not finish.
    qint64 fragment = 0;
    qint64 bytes = 0;
    // "sha256:<hex>" of the file's bytes: the same journal under any name, never another one.
    QString contentId;
};

// A journal read once and kept as its bytes: its calls are cut from them one at a time when
// asked for, so that a long journal is never held as texts. Reads as readJournalContents.
struct JournalScan
{
    QByteArray bytes;
    std::vector<qint64> offsets; // the first byte of each call; call i is line i
    std::vector<DamagedBytes> damaged;
    qint64 fragment = 0;
    QString contentId;

    size_t size() const { return offsets.size(); }
    JournalCall call(size_t index) const;
};

// The journals in folder that hold anything, oldest first. An empty one is left alone: it may
// be the journal of a download that has not received its first byte yet.
Result<std::vector<JournalInfo>> listJournals(const QString& folder = journalFolder());
// The journal's identity (the file name without its state suffix).
QString journalId(const QString& path);
// The whole 64-byte lines of a journal (isWholeLine), parsed, at whatever offset each starts (a
// byte too many or too few on the line shifts every later one). The bytes that belong to no whole
// line are damaged, never a call; fewer bytes than a line after the last call are the fragment.
// Both stay only in the file.
Result<JournalContents> readJournalContents(const QString& path);
// The same reading, once, without parsing the calls.
Result<JournalScan> scanJournal(const QString& path);
JournalScan scanJournalBytes(QByteArray bytes);
// The calls of readJournalContents alone.
Result<std::vector<JournalCall>> readJournal(const QString& path);
// Every byte of a journal.
Result<QByteArray> readJournalBytes(const QString& path);
// The contentId of the journal at path, without reading its calls.
Result<QString> journalContentId(const QString& path);
// The reading of readJournalContents for bytes in memory.
JournalContents parseJournalBytes(QByteArrayView bytes);
// Removes the journal when it holds no byte: a download that read nothing leaves no trace.
bool removeIfEmpty(const QString& path);
// Removes a finished journal, durably; an open one is refused, as it may hold calls that are
// not stored yet.
Status removeFinishedJournal(const QString& path);
// Renames an open journal to its finished name, durably. A finished one is left as it is.
Status markJournalFinished(const QString& path);

// What became of a journal's calls: taken over in the window or by a journal import,
// discarded, or read in by the command line. Kept beside the journal as "<id>.ergebnis", so
// that `journal list` can say it; a journal without one predates the note or is still open.
enum class JournalFate { TakenOver, Discarded, CommandLine };
struct JournalOutcome
{
    JournalFate fate = JournalFate::TakenOver;
    QString database; // where the calls went; empty for a discard
};
Status writeJournalOutcome(const QString& journalPath, const JournalOutcome& outcome);
std::optional<JournalOutcome> readJournalOutcome(const QString& journalPath);
// "übernommen in Data.mdb", "verworfen", "von der Befehlszeile eingelesen in Data.mdb".
QString journalOutcomeText(const JournalOutcome& outcome);

} // namespace orvan::download
