/*
 * Keeps the bytes of downloads in files that outlast a crash, and finds the calls in them again. A
 * journal is created or reopened with the ending .open, append() forces its bytes to disk before
 * it reports success, and a rename to .done marks the journal finished. For reading, readWhole()
 * fetches the bytes and findLines() divides them into calls, damaged pieces and a fragment at the
 * end; parseJournalBytes() cuts the texts of the calls at once, while scanJournalBytes() keeps the
 * bytes and offsets so that a call is cut on demand. A small note beside the journal says what
 * became of it.
 */
#include "download/core/Journal.h"

#include "common/Paths.h"
#include "download/core/PbxLine.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTimeZone>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace orvan::download {

namespace {

// DownloadJob::finish() spells both endings out and chops five characters, so a change here must
// be made there too.
const QString kOpenSuffix = QStringLiteral(".open");
const QString kDoneSuffix = QStringLiteral(".done");
constexpr QFile::Permissions kFolderPermissions =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFilePermissions = QFile::ReadOwner | QFile::WriteOwner;

QString systemError()
{
    // To be called right after the failed call, before anything else can change errno.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A new file name or a rename is durable only once its folder is synced.
Status syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return Error{QStringLiteral("Der Ordner \"%1\" kann nicht geöffnet werden (%2).")
                         .arg(folder, systemError())};
    const bool synced = ::fsync(fd) == 0;
    // Taken before close(), which may overwrite errno.
    const QString reason = synced ? QString() : systemError();
    ::close(fd);
    if (!synced)
        return Error{QStringLiteral("Der Ordner \"%1\" kann nicht gesichert werden (%2).")
                         .arg(folder, reason)};
    return {};
}

Status makeFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return Error{
            QStringLiteral("Der Journal-Ordner \"%1\" kann nicht angelegt werden.").arg(folder)};
    // Set on each call, also for a folder that was already there. mkpath() may create parents as
    // well, but only folder itself gets these rights, which is why createForFormat() first calls
    // this for the journal folder.
    if (!QFile::setPermissions(folder, kFolderPermissions))
        return Error{
            QStringLiteral("Die Rechte des Journal-Ordners \"%1\" können nicht gesetzt werden.")
                .arg(folder)};
    return {};
}

} // namespace

QString journalFolder()
{
    return common::joinPath(common::dataFolder(), QStringLiteral("journal"));
}

QString formatJournalFolder(const QString& format)
{
    return common::joinPath(journalFolder(), format);
}

Result<std::unique_ptr<DownloadJournal>> DownloadJournal::createForFormat(const QString& format)
{
    if (Status s = makeFolder(journalFolder()); !s)
        return Error{s.error()};
    return create(formatJournalFolder(format));
}

// m_file is built from m_path because path has been moved from by then; this needs m_path to be
// initialised first.
DownloadJournal::DownloadJournal(QString id, QString path)
    : m_id(std::move(id)), m_path(std::move(path)), m_file(m_path)
{
}

DownloadJournal::~DownloadJournal() = default;

Result<std::unique_ptr<DownloadJournal>> DownloadJournal::create(const QString& folder)
{
    if (Status s = makeFolder(folder); !s)
        return Error{s.error()};
    // Time first, to the microsecond, so that the names sort in the order of the downloads.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // UTC keeps the order when local clocks are set back. 1,234,567 microseconds after the epoch
    // give 19700101-000001-234567, followed by eight random hex digits to tell apart two journals
    // made in the same microsecond.
    const QString id =
        QDateTime::fromMSecsSinceEpoch(micros / 1000, QTimeZone::utc())
            .toString(QStringLiteral("yyyyMMdd-HHmmss-")) +
        QStringLiteral("%1").arg(micros % 1000000, 6, 10, QChar(u'0')) + u'-' +
        QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, u'0');
    std::unique_ptr<DownloadJournal> journal(
        new DownloadJournal(id, common::joinPath(folder, id + kOpenSuffix)));
    // NewOnly lets the open fail rather than overwrite a journal of the same name; Unbuffered
    // passes each write straight to the system, where fdatasync() can reach it.
    if (!journal->m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                              kFilePermissions))
        return Error{QStringLiteral("Das Journal \"%1\" kann nicht angelegt werden (%2).")
                         .arg(journal->m_path, journal->m_file.errorString())};
    if (Status s = syncFolder(folder); !s)
        return Error{s.error()};
    return journal;
}

Result<std::unique_ptr<DownloadJournal>> DownloadJournal::openToAppend(const QString& folder,
                                                                       const QString& id)
{
    // A folder inside the journal folder may be the first thing created there, so the outer one
    // gets its rights first, as in createForFormat().
    if (folder.startsWith(journalFolder() + u'/'))
        if (Status s = makeFolder(journalFolder()); !s)
            return Error{s.error()};
    if (Status s = makeFolder(folder); !s)
        return Error{s.error()};
    const QString path = common::joinPath(folder, id + kOpenSuffix);
    // Asked before the open, which creates a missing file; only a new name needs its folder
    // synced.
    const bool made = !QFileInfo::exists(path);
    std::unique_ptr<DownloadJournal> journal(new DownloadJournal(id, path));
    if (!journal->m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                              kFilePermissions))
        return Error{QStringLiteral("Das Journal \"%1\" kann nicht geöffnet werden (%2).")
                         .arg(path, journal->m_file.errorString())};
    if (made)
        if (Status s = syncFolder(folder); !s)
            return Error{s.error()};
    return journal;
}

Status DownloadJournal::append(QByteArrayView bytes)
{
    if (!m_file.isOpen())
        return Error{QStringLiteral("Das Journal \"%1\" ist geschlossen.").arg(m_path)};
    if (bytes.isEmpty())
        return {};
    // Cleared so that a value left by an earlier call is not given as the reason.
    errno = 0;
    // A short write is a failure too; the part that got through stays in the file.
    if (m_file.write(bytes.data(), bytes.size()) != bytes.size() || !m_file.flush()) {
        // Qt says "Unknown error" for a full disk; the system's reason is clearer.
        const QString reason = errno == ENOSPC ? QStringLiteral("der Datenträger ist voll")
                               : errno != 0    ? systemError()
                                               : m_file.errorString();
        return Error{QStringLiteral("Das Journal \"%1\" kann nicht geschrieben werden (%2).")
                         .arg(m_path, reason)};
    }
    // Only when this returns 0 are the bytes on disk and not merely in the system's cache, from
    // which a power cut would lose them.
    if (::fdatasync(m_file.handle()) != 0)
        return Error{
            QStringLiteral("Das Journal \"%1\" kann nicht auf die Platte geschrieben werden (%2).")
                .arg(m_path, systemError())};
    return {};
}

Status DownloadJournal::finish()
{
    m_file.close();
    if (Status s = markJournalFinished(m_path); !s)
        return s;
    m_path.chop(kOpenSuffix.size());
    m_path += kDoneSuffix;
    return {};
}

Result<std::vector<JournalInfo>> listJournals(const QString& folder)
{
    std::vector<JournalInfo> journals;
    QDir dir(folder);
    if (!dir.exists())
        return journals;
    const QFileInfoList files =
        dir.entryInfoList({u'*' + kOpenSuffix, u'*' + kDoneSuffix}, QDir::Files, QDir::Name);
    // The list is sorted by name, which for names made by create() is the order of time. Empty
    // files are left out, since they hold no call; subfolders are not entered.
    for (const QFileInfo& file : files)
        if (file.size() > 0)
            journals.push_back({journalId(file.filePath()), file.filePath(),
                                file.fileName().endsWith(kDoneSuffix), file.size()});
    return journals;
}

Status removeFinishedJournal(const QString& path)
{
    const QFileInfo file(path);
    if (!file.fileName().endsWith(kDoneSuffix))
        return Error{QStringLiteral("Das Journal \"%1\" ist nicht abgeschlossen und wird nicht "
                                    "gelöscht.")
                         .arg(path)};
    if (!QFile::remove(path))
        return Error{QStringLiteral("Das Journal \"%1\" kann nicht gelöscht werden.").arg(path)};
    return syncFolder(file.absolutePath());
}

bool removeIfEmpty(const QString& path)
{
    const QFileInfo file(path);
    // True means that the file was there, was empty and is now gone; a missing file gives false,
    // and so does one that cannot be removed.
    if (!file.isFile() || file.size() != 0 || !QFile::remove(path))
        return false;
    (void)syncFolder(file.absolutePath());
    // The result of the sync is dropped: should the empty file come back after a crash,
    // listJournals() passes over it.
    return true;
}

QString journalId(const QString& path)
{
    QString name = common::fileNamePart(path);
    // a.open and a.done both give a, so the id stays the same when a journal is finished.
    for (const QString& suffix : {kOpenSuffix, kDoneSuffix})
        if (name.endsWith(suffix))
            name.chop(suffix.size());
    return name;
}

// A piece cut at the wrong offset, or a line that gained or lost a byte, has its CR LF or a
// separator elsewhere. The blank that begins a line fixes where its date starts: without it,
// a stray digit among the day's would pass as a shifted day. A whole line with a bad
// extension, number, units or amount is a call, refused at take-over with its reason.
bool isWholeLine(QByteArrayView piece)
{
    // Positions count from 1, and the piece must have 64 bytes, which is not checked here. Only
    // the shape is looked at: a date of 99.99.99 passes, and positions not listed, such as 10 and
    // 16, may hold anything.
    static constexpr std::pair<int, char> kFixed[] = {{63, '\r'}, {64, '\n'}, {1, ' '},
                                                      {4, '.'},   {7, '.'},   {13, ':'},
                                                      {19, ':'},  {22, ':'},  {60, ','}};
    static constexpr int kDigits[] = {2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 23, 24};
    for (const auto& [position, c] : kFixed)
        if (piece[position - 1] != c)
            return false;
    for (int position : kDigits)
        if (piece[position - 1] < '0' || piece[position - 1] > '9')
            return false;
    return true;
}

namespace {

// Where the calls of the bytes start and what lies between them; returns the fragment at the
// end. Every whole line is a call, wherever it starts; the bytes before it that begin no whole
// line are damaged, so that noise costs its own bytes and a broken line its own, never a whole
// line beside them. Fewer bytes than a line after the last call are the fragment.
qint64 findLines(QByteArrayView bytes, std::vector<qint64>& offsets,
                 std::vector<DamagedBytes>& damaged)
{
    constexpr qint64 L = download::kPbxLineLength;
    const qint64 size = bytes.size();
    offsets.reserve(size_t(size / L));
    const auto whole = [&](qint64 at) { return isWholeLine(bytes.sliced(at, L)); };
    qint64 at = 0;
    // The bytes before at are by now in a call or a damaged piece. With 200 bytes and whole lines
    // at 10 and 74, damage {0, 10} and both offsets are noted, at ends at 138, and the last 62
    // bytes are the fragment.
    while (at + L <= size) {
        if (whole(at)) {
            offsets.push_back(at);
            at += L;
            continue;
        }
        // Moves on byte by byte, as a lost or added byte shifts the later lines off the 64-byte
        // grid. With 100 bytes and no whole line, next stops at 37 and is set to 100: one damaged
        // piece and no fragment.
        qint64 next = at + 1;
        while (next + L <= size && !whole(next))
            ++next;
        // No whole line follows: a line's worth or more of bytes is damage, not a fragment.
        if (next + L > size)
            next = size;
        damaged.push_back({at, next - at});
        at = next;
    }
    return size - at;
}

QString contentIdOf(QByteArrayView bytes)
{
    // Depends on the bytes alone, so a renamed journal keeps its id.
    return QStringLiteral("sha256:") +
           QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

Result<QByteArray> readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("Das Journal \"%1\" kann nicht gelesen werden (%2).")
                         .arg(path, file.errorString())};
    // One buffer of the file's size: readAll would grow it in steps and copy it on the way.
    QByteArray bytes;
    const qint64 expected = file.size();
    if (expected > 0) {
        bytes.resize(expected);
        qint64 got = 0;
        // read() may deliver less than asked. Both the end of a file that has shrunk and an error
        // leave the loop; file.error() tells them apart below.
        while (got < expected) {
            const qint64 n = file.read(bytes.data() + got, expected - got);
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    }
    // A journal still growing: whatever came after the size was taken.
    if (file.error() == QFile::NoError)
        bytes += file.readAll();
    if (file.error() != QFile::NoError)
        return Error{QStringLiteral("Das Journal \"%1\" kann nicht gelesen werden (%2).")
                         .arg(path, file.errorString())};
    return bytes;
}

} // namespace

JournalCall journalCall(QByteArrayView bytes, int line, qint64 offset)
{
    // Needs 64 bytes from offset on, which the offsets from findLines() fulfil.
    return {line, download::parsePbxLine(bytes.sliced(offset, download::kPbxLineLength)), offset};
}

JournalCall JournalScan::call(size_t index) const
{
    return journalCall(bytes, int(index), offsets[index]);
}

JournalContents parseJournalBytes(QByteArrayView bytes)
{
    JournalContents contents;
    contents.bytes = bytes.size();
    std::vector<qint64> offsets;
    contents.fragment = findLines(bytes, offsets, contents.damaged);
    contents.calls.reserve(offsets.size());
    // The size before the push is the number of the call, counted from 0; damaged pieces between
    // calls do not count.
    for (qint64 at : offsets)
        contents.calls.push_back(journalCall(bytes, int(contents.calls.size()), at));
    contents.contentId = contentIdOf(bytes);
    return contents;
}

JournalScan scanJournalBytes(QByteArray bytes)
{
    JournalScan scan;
    // Moved in first, since the lines are searched in scan.bytes; call() later cuts them from the
    // same buffer by their offsets.
    scan.bytes = std::move(bytes);
    scan.fragment = findLines(scan.bytes, scan.offsets, scan.damaged);
    scan.contentId = contentIdOf(scan.bytes);
    return scan;
}

Result<JournalScan> scanJournal(const QString& path)
{
    auto bytes = readWhole(path);
    if (!bytes)
        return Error{bytes.error()};
    return scanJournalBytes(std::move(bytes).value());
}

Result<QString> journalContentId(const QString& path)
{
    auto bytes = readWhole(path);
    if (!bytes)
        return Error{bytes.error()};
    return contentIdOf(*bytes);
}

Result<QByteArray> readJournalBytes(const QString& path)
{
    return readWhole(path);
}

Result<JournalContents> readJournalContents(const QString& path)
{
    auto bytes = readJournalBytes(path);
    if (!bytes)
        return Error{bytes.error()};
    return parseJournalBytes(*bytes);
}

Result<std::vector<JournalCall>> readJournal(const QString& path)
{
    auto contents = readJournalContents(path);
    if (!contents)
        return Error{contents.error()};
    // A member is not moved on return by itself; without the move the calls would be copied.
    // Damage and fragment are dropped here.
    return std::move(contents->calls);
}

namespace {

const QString kOutcomeSuffix = QStringLiteral(".ergebnis");

QString outcomePath(const QString& journalPath)
{
    // Built from the id, so the note has the same name before and after the journal's rename; its
    // ending keeps it out of listJournals().
    return QFileInfo(journalPath).absolutePath() + u'/' + journalId(journalPath) + kOutcomeSuffix;
}

} // namespace

Status writeJournalOutcome(const QString& journalPath, const JournalOutcome& outcome)
{
    // The number of the fate picks the word, so the order must follow JournalFate;
    // readJournalOutcome() compares with the same words.
    static const char* const kFates[] = {"übernommen", "verworfen", "Befehlszeile"};
    const QByteArray text = QByteArray("Ergebnis: ") + kFates[int(outcome.fate)] +
                            "\nDatenbank: " + outcome.database.toUtf8() + '\n';
    // Written to a temporary file that commit() renames, so a failure leaves an earlier note as it
    // was.
    QSaveFile file(outcomePath(journalPath));
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(text) != text.size() || !file.commit())
        return Error{QStringLiteral("Das Ergebnis des Journals \"%1\" kann nicht vermerkt werden "
                                    "(%2).")
                         .arg(journalPath, file.errorString())};
    return {};
}

std::optional<JournalOutcome> readJournalOutcome(const QString& journalPath)
{
    QFile file(outcomePath(journalPath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<JournalOutcome> outcome;
    // At most 64 KiB are read, and unknown lines are passed over. A database line counts only
    // after a result line; 11 is the length of "Datenbank: ".
    for (const QByteArray& line : file.read(64 * 1024).split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text == u"Ergebnis: übernommen")
            outcome = JournalOutcome{JournalFate::TakenOver, {}};
        else if (text == u"Ergebnis: verworfen")
            outcome = JournalOutcome{JournalFate::Discarded, {}};
        else if (text == u"Ergebnis: Befehlszeile")
            outcome = JournalOutcome{JournalFate::CommandLine, {}};
        else if (outcome && text.startsWith(u"Datenbank: "))
            outcome->database = text.mid(11);
    }
    return outcome;
}

QString journalOutcomeText(const JournalOutcome& outcome)
{
    switch (outcome.fate) {
    case JournalFate::Discarded:
        return QStringLiteral("verworfen");
    case JournalFate::CommandLine:
        return QStringLiteral("von der Befehlszeile eingelesen in ") + outcome.database;
    case JournalFate::TakenOver:
        break;
    }
    return QStringLiteral("übernommen in ") + outcome.database;
}

Status markJournalFinished(const QString& path)
{
    // Finishing twice is no error: a path without .open succeeds as long as the file exists.
    if (!path.endsWith(kOpenSuffix))
        return QFileInfo::exists(path)
                   ? Status{}
                   : Status{Error{QStringLiteral("Das Journal \"%1\" gibt es nicht.").arg(path)}};
    const QString done = path.left(path.size() - kOpenSuffix.size()) + kDoneSuffix;
    // rename(2) replaces atomically: after a crash the journal has either name, never none.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(done).constData()) != 0)
        return Error{QStringLiteral("Das Journal \"%1\" kann nicht abgeschlossen werden (%2).")
                         .arg(path, systemError())};
    // Success is reported only once the new name is on disk as well.
    return syncFolder(QFileInfo(done).absolutePath());
}

} // namespace orvan::download
