/*
 * Turns a file in a record format into calls backed by a journal and sorts out which of them are
 * still to be taken over. New bytes go through journalFile(), an existing journal through
 * readFileJournal(); both move the records into calls with callsOf() and leave the counts and bad
 * lines of the read for readNotes(). The journal's folder name carries format and source:
 * formatJournalName() builds it and formatSourceOf() splits it again. pendingRecords() and
 * sourceKey() must be given the same source, or stored calls are not recognised.
 */
#include "download/core/FileRead.h"

#include "common/Plural.h"
#include "store/Maske.h"
#include "store/RecordKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvan::download {

namespace {

// At most this many lines that fit no layout are named one by one.
constexpr int kNamedBadLines = 10;

std::vector<JournalCall> callsOf(formats::ReadOutcome& read)
{
    std::vector<JournalCall> calls;
    calls.reserve(read.records.size());
    for (formats::Record& r : read.records)
        calls.push_back({r.line - 1, std::move(r.texts), r.offset, std::move(r.key), r.privat});
    // Only emptied records are left; giving back their memory matters for a large file.
    read.records.clear();
    read.records.shrink_to_fit();
    return calls;
}

// Whether the file at path holds exactly bytes, read a piece at a time: a file of a million
// records is not held twice.
Result<bool> holdsBytes(const QString& path, QByteArrayView bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("Das Journal \"%1\" kann nicht gelesen werden (%2).")
                         .arg(path, file.errorString())};
    constexpr qint64 kPiece = 1 << 20;
    QByteArray piece(kPiece, Qt::Uninitialized);
    qint64 at = 0;
    for (;;) {
        const qint64 got = file.read(piece.data(), kPiece);
        if (got < 0)
            return Error{QStringLiteral("Das Journal \"%1\" kann nicht gelesen werden (%2).")
                             .arg(path, file.errorString())};
        if (got == 0)
            return at == bytes.size();
        // The length test keeps the slice in range and catches a file that is too long; one that
        // is too short fails at its end above. With 1,500,000 bytes the pieces are 1,048,576 and
        // 451,424.
        if (at + got > bytes.size() ||
            QByteArrayView(piece.constData(), got) != bytes.sliced(at, got))
            return false;
        at += got;
    }
}

} // namespace

QString formatJournalName(const QString& format, const QString& source)
{
    return source == format ? format : format + u'@' + source;
}

std::optional<FormatSource> formatSourceOf(const QString& journalPath, const QString& folder)
{
    const QFileInfo info(journalPath);
    // Only a file exactly one folder below folder qualifies; one lying directly in it gives
    // nothing. The paths are compared as text, links are not resolved.
    if (QFileInfo(info.absolutePath()).absolutePath() != QFileInfo(folder).absoluteFilePath())
        return std::nullopt;
    const QString name = info.absoluteDir().dirName();
    // The first @ divides: A@B@C gives format A and source B@C, so a format name must not hold an
    // @ itself. A name without one stands for both, the reverse of formatJournalName().
    const qsizetype at = name.indexOf(u'@');
    if (at < 0)
        return FormatSource{name, name};
    return FormatSource{name.left(at), name.mid(at + 1)};
}

Result<FileCalls> journalFile(const formats::Definition& def, const QByteArray& bytes,
                              formats::ReadOutcome read, const QString& source)
{
    auto made = DownloadJournal::createForFormat(formatJournalName(def.name, source));
    if (!made)
        return Error{made.error()};
    // append() returns success once the bytes are on disk, and the comparison below then reads the
    // file itself. An error from here on returns without removing the new journal.
    if (Status s = (*made)->append(bytes); !s)
        return Error{s.error()};
    FileCalls file;
    file.journalPath = (*made)->path();
    auto journalled = holdsBytes(file.journalPath, bytes);
    if (!journalled)
        return Error{journalled.error()};
    if (!*journalled)
        return Error{QStringLiteral("Das Journal \"%1\" hält nicht die Bytes der Datei.")
                         .arg(file.journalPath)};
    file.read = std::move(read);
    file.calls = callsOf(file.read);
    return file;
}

Result<FileCalls> readFileJournal(const formats::Definition& def, const QByteArray& bytes,
                                  const QString& journalPath)
{
    auto read = formats::readRecords(def, bytes);
    if (!read)
        return Error{QStringLiteral("\"%1\": %2").arg(journalPath, read.error())};
    return fileCalls(std::move(read).value(), journalPath);
}

FileCalls fileCalls(formats::ReadOutcome read, const QString& journalPath)
{
    // Does not look at the file: the caller must pass the path of the journal that the records
    // were read from.
    FileCalls file;
    file.journalPath = journalPath;
    file.read = std::move(read);
    file.calls = callsOf(file.read);
    return file;
}

JournalKey sourceKey(const QString& source, const QString& file)
{
    JournalKey key;
    key.source = source;
    key.logAs = QStringLiteral("Datei gelesen");
    key.logDetail = file;
    return key;
}

Result<std::vector<JournalCall>> pendingRecords(store::Maske& maske, const QString& source,
                                                std::vector<JournalCall> calls, qint64* already)
{
    // Set first, so that the count is 0 on the early returns too.
    if (already)
        *already = 0;
    (void)maske.load();
    if (!maske.Data.isOpen())
        return calls;
    auto keys = store::RecordKeys::load(*maske.Data.database(), source);
    if (!keys)
        return Error{keys.error()};
    std::vector<JournalCall> pending;
    pending.reserve(calls.size());
    for (JournalCall& call : calls) {
        // Asked once per call, as equal keys are counted one against one: with a key stored twice
        // and read three times, two calls are dropped and the third is pending. A call without a
        // key cannot be recognised and stays pending.
        if (!call.key.isEmpty() && keys->nextIsStored(call.key)) {
            if (already)
                ++*already;
            continue;
        }
        pending.push_back(std::move(call));
    }
    return pending;
}

QStringList readNotes(const formats::ReadOutcome& read, const QString& format,
                      const QString& journalPath)
{
    using common::plural;
    QStringList notes;
    const qint64 bad = qint64(read.bad.size());
    if (bad > 0) {
        // Format and path go in with one arg() call, so a percent marker in the first is not
        // replaced by the second.
        notes << plural(bad,
                        QStringLiteral("%1 Zeile passt zu keinem Satzaufbau von „%2“; sie bleibt "
                                       "im Journal \"%3\":"),
                        QStringLiteral("%1 Zeilen passen zu keinem Satzaufbau von „%2“; sie "
                                       "bleiben im Journal \"%3\":"))
                     .arg(bad)
                     .arg(format, journalPath);
        for (int i = 0; i < int(read.bad.size()) && i < kNamedBadLines; ++i)
            notes << read.bad[size_t(i)].reason;
        // With 12 bad lines, ten reasons are followed by "... und 2 weitere."
        if (bad > kNamedBadLines)
            notes << QStringLiteral("... und %1 weitere.").arg(bad - kNamedBadLines);
    }
    if (read.notCharged > 0)
        notes << plural(read.notCharged,
                        QStringLiteral("%1 Satz ist kein eigener Anruf und wird übergangen."),
                        QStringLiteral("%1 Sätze sind keine eigenen Anrufe und werden "
                                       "übergangen."))
                     .arg(read.notCharged);
    if (read.unanswered > 0)
        notes << plural(read.unanswered,
                        QStringLiteral("%1 eigener Anruf kam nicht zustande und wird übergangen."),
                        QStringLiteral("%1 eigene Anrufe kamen nicht zustande und werden "
                                       "übergangen."))
                     .arg(read.unanswered);
    if (read.running > 0)
        notes << plural(read.running,
                        QStringLiteral("%1 Verbindung ist noch nicht beendet; sie bleibt im "
                                       "Journal."),
                        QStringLiteral("%1 Verbindungen sind noch nicht beendet; sie bleiben im "
                                       "Journal."))
                     .arg(read.running);
    if (read.fragment > 0)
        notes << plural(read.fragment,
                        QStringLiteral("Am Ende steht %1 Byte einer unvollständigen Zeile; es "
                                       "bleibt im Journal."),
                        QStringLiteral("Am Ende stehen %1 Bytes einer unvollständigen Zeile; sie "
                                       "bleiben im Journal."))
                     .arg(read.fragment);
    return notes;
}

} // namespace orvan::download
