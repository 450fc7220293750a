#pragma once

#include "common/Result.h"
#include "download/core/Journal.h"
#include "download/core/TakeOver.h"
#include "formats/Definition.h"
#include "formats/RecordReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orvan::store {
class Maske;
}

// Reading a file in a record format: its bytes go into a journal of their source first, as
// every download's do, and the records are read from what the journal holds. The command line's
// read and the window's "Verbindungen einlesen" both go this way.
namespace orvan::download {

// The name of the journal folder of a source of a format: the format's name, followed by
// "@source" for a source of its own.
QString formatJournalName(const QString& format, const QString& source);

struct FormatSource
{
    QString format;
    QString source;
};

// The format and source of a journal in the folder of a format (formatJournalFolder); nothing
// for one of the exchange's journals or a file elsewhere.
std::optional<FormatSource> formatSourceOf(const QString& journalPath,
                                           const QString& folder = journalFolder());

struct FileCalls
{
    QString journalPath;
    formats::ReadOutcome read; // its records are moved into calls
    std::vector<JournalCall> calls;
};

// The bytes of a file and their records as def reads them (formats::readRecords, which refuses
// a file not in its layout before anything is written): writes the bytes into a new journal of
// the source, reads it back and compares, so that what is shown and taken over is what the
// journal holds.
Result<FileCalls> journalFile(const formats::Definition& def, const QByteArray& bytes,
                              formats::ReadOutcome read, const QString& source);
// The calls of the records read from the journal at journalPath.
FileCalls fileCalls(formats::ReadOutcome read, const QString& journalPath);
// The calls of a journal of a file, whose bytes are given.
Result<FileCalls> readFileJournal(const formats::Definition& def, const QByteArray& bytes,
                                  const QString& journalPath);

// What the calls of a source are taken over under: each is known again by its key; the change
// log names the file they were read from.
JournalKey sourceKey(const QString& source, const QString& file);

// The calls that the record buffer's database does not hold yet, counted as the take-over
// counts them (equal keys as a multiset); already says how many it holds. Without an open
// database every call is pending.
Result<std::vector<JournalCall>> pendingRecords(store::Maske& maske, const QString& source,
                                                std::vector<JournalCall> calls,
                                                qint64* already = nullptr);

// One line per fact for the user about what a read left aside: the lines that fit no layout
// (the first few named with their line numbers), the records that are no own calls, the bytes
// of an unfinished last line; every one of them stays in the journal.
QStringList readNotes(const formats::ReadOutcome& read, const QString& format,
                      const QString& journalPath);

} // namespace orvan::download
