/*
 * Writes an export through a temporary file beside its target, so that the target name changes
 * hands in one rename. A path is first followed name by name over held folder descriptors, which
 * yields the folder, the last name and the real path for messages. The check before an export and
 * the opening of the file both use that walk, each time anew. Opening then keeps the folder
 * descriptor and makes the temporary file in it, the device writes to it and remembers its first
 * failure, and the commit checks, syncs, closes and renames. A commit that fails, or none at all,
 * ends in the same cleanup.
 */
#include "common/OutputFile.h"

#include "common/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvan::common {

namespace {

constexpr int kMostLinks = 40; // as the system follows at most

// Sole owner of a file descriptor, with -1 for none. It moves but does not copy, so a descriptor
// is closed once, also on the early returns of the walk.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(-1); }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        // The source gives up its number before reset() runs, so moving an object onto itself
        // keeps the descriptor open.
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd)
    {
        // Resetting to the number already held must not close it, or the object would keep a dead
        // descriptor.
        if (m_fd >= 0 && m_fd != fd)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Where a path leads: the folder its last name is in, held open, and that name. The file
// itself may or may not exist.
struct Walk
{
    // Refused is a link the sticky-folder rule forbids, and its error is a whole sentence for the
    // user. Missing is a folder on the way that does not exist, Other any further system error;
    // both carry only the system's reason, which the caller puts into a sentence.
    enum class Failure { None, Refused, Missing, Other };
    Failure failure = Failure::None;
    QString error;
    Descriptor folder;
    QByteArray name;
    QByteArray path; // the folder's real path and the name
    bool throughLink = false;

    bool ok() const { return failure == Failure::None; }
    QString target() const { return QFile::decodeName(path); }
};

// Builds an absolute path from its names: "tmp" and "a.pdf" give "/tmp/a.pdf", and no names give
// "/".
QByteArray joined(const std::vector<QByteArray>& parts)
{
    QByteArray path;
    for (const QByteArray& part : parts)
        path += '/' + part;
    return path.isEmpty() ? QByteArray("/") : path;
}

// Splits a path into the names to visit: "a//./b" gives "a" and "b". A ".." stays in, because
// where it leads depends on the folder reached by then, which may lie behind a link.
std::deque<QByteArray> namesOf(const QByteArray& path)
{
    std::deque<QByteArray> names;
    for (const QByteArray& name : path.split('/'))
        if (!name.isEmpty() && name != ".")
            names.push_back(name);
    return names;
}

// Follows path one name at a time from held folders, as the system does, except for a link in
// a sticky folder that everybody may write: one that belongs neither to the user nor to the
// folder's owner is refused (the rule of the system's fs.protected_symlinks, kept here because
// the program resolves links itself and so would pass by the system's check).
Walk walk(const QString& path)
{
    Walk w;
    const auto fail = [&](Walk::Failure failure, const QString& error) {
        w.failure = failure;
        w.error = error;
        return std::move(w);
    };
    const QByteArray encoded = QFile::encodeName(path);
    // The names of the folder held at the moment, kept in step with the descriptor. They serve the
    // texts and the resulting path; the lookups themselves go through the descriptor.
    std::vector<QByteArray> real;
    if (!encoded.startsWith('/'))
        for (const QByteArray& name : namesOf(QFile::encodeName(QDir::currentPath())))
            real.push_back(name);
    Descriptor folder(
        ::open(encoded.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return fail(Walk::Failure::Other, systemReason(errno));
    std::deque<QByteArray> names = namesOf(encoded);
    int links = 0;
    const auto enter = [&](const QByteArray& name) {
        // openat() runs with the old folder before reset() closes it. O_NOFOLLOW makes the step
        // fail if the name has become a link since it was looked at.
        folder.reset(::openat(folder.get(), name.constData(),
                              O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        return folder.get() >= 0;
    };
    while (!names.empty()) {
        const QByteArray name = names.front();
        names.pop_front();
        const bool last = names.empty();
        if (name == "..") {
            if (!enter(name))
                return fail(Walk::Failure::Other, systemReason(errno));
            // At the root ".." stays at the root, so an empty list is left as it is.
            if (!real.empty())
                real.pop_back();
            continue;
        }
        struct stat entry
        {
        };
        // Looks at the entry itself, not at what a link leads to, so that every link passes the
        // ownership rule below. A missing name is fine only as the last one; since a link's target
        // joins the queue, a dangling link ends here too, as a new file at the place it names.
        if (::fstatat(folder.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error == ENOENT && last) {
                w.name = name; // a new file
                break;
            }
            return fail(error == ENOENT ? Walk::Failure::Missing : Walk::Failure::Other,
                        systemReason(error));
        }
        if (S_ISLNK(entry.st_mode)) {
            struct stat holder
            {
            };
            if (::fstat(folder.get(), &holder) != 0)
                return fail(Walk::Failure::Other, systemReason(errno));
            // Added only so that the message can show the link's full path; taken off again below,
            // because the link itself is no part of the real path.
            real.push_back(name);
            // Both bits are needed: in a folder without the sticky bit, or one that others may not
            // write, links are followed whoever owns them.
            const bool shared = (holder.st_mode & S_ISVTX) && (holder.st_mode & S_IWOTH);
            if (shared && entry.st_uid != ::geteuid() && entry.st_uid != holder.st_uid)
                return fail(Walk::Failure::Refused,
                            QStringLiteral("„%1“ ist eine Verknüpfung eines anderen Benutzers in "
                                           "einem Ordner, in den alle schreiben dürfen; ihr folgt "
                                           "das Programm nicht, damit sie keine andere Datei "
                                           "ersetzen lässt. Bitte einen anderen Dateinamen oder "
                                           "Ordner wählen.")
                                .arg(QFile::decodeName(joined(real))));
            real.pop_back();
            // Ends a circle such as a -> b -> a, which would otherwise keep refilling the queue
            // for ever.
            if (++links > kMostLinks)
                return fail(Walk::Failure::Other, systemReason(ELOOP));
            // One byte more than the link's length, since readlinkat() cuts a longer target
            // without an error. A target of 10 bytes gets 11, and a result of 10 proves it whole;
            // a result of 11 may be cut, so the buffer doubles to 22 and the link is read again.
            // Links that report no size, as some in /proc do, start with 256.
            QByteArray target(qsizetype(entry.st_size > 0 ? entry.st_size : 255) + 1, '\0');
            for (;;) {
                const ssize_t n = ::readlinkat(folder.get(), name.constData(), target.data(),
                                               size_t(target.size()));
                if (n < 0)
                    return fail(Walk::Failure::Other, systemReason(errno));
                if (n < target.size()) {
                    target.truncate(n);
                    break;
                }
                target.resize(target.size() * 2); // the link grew meanwhile
            }
            w.throughLink = true;
            const std::deque<QByteArray> more = namesOf(target);
            // The target's names go before those still waiting: with "d" left, a link to "b/c"
            // makes the queue b, c, d. A relative target goes on from the folder that holds the
            // link, so only an absolute one starts again at the root.
            names.insert(names.begin(), more.begin(), more.end());
            if (target.startsWith('/')) {
                folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (folder.get() < 0)
                    return fail(Walk::Failure::Other, systemReason(errno));
                real.clear();
            }
            continue;
        }
        // The last name is taken whatever it is, a folder included; the callers look at its type.
        if (last) {
            w.name = name;
            break;
        }
        if (!S_ISDIR(entry.st_mode))
            return fail(Walk::Failure::Other, systemReason(ENOTDIR));
        if (!enter(name))
            return fail(Walk::Failure::Other, systemReason(errno));
        real.push_back(name);
    }
    if (w.name.isEmpty()) {
        // The path names a folder ("/", "..", "a/."): the file would be the folder itself.
        w.name = ".";
        w.path = joined(real);
    } else {
        real.push_back(w.name);
        w.path = joined(real);
    }
    w.folder = std::move(folder);
    return w;
}

// The path with its links resolved, for comparing two files. canonicalFilePath() is empty for a
// file that does not exist, so such a file is compared by its absolute path.
QString canonical(const QString& path)
{
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? info.absoluteFilePath() : resolved;
}

// Knows a database by its first bytes, whatever its extension. The SQLite mark counts 16 bytes
// with its closing zero; the Jet and ACE marks are 15 characters from offset 4 and so end at byte
// 19, well within the 32 bytes the callers read. A shorter head simply does not match.
bool isDatabaseHead(const QByteArray& head)
{
    return head.startsWith(QByteArrayLiteral("SQLite format 3\0")) ||
           head.mid(4, 15) == QByteArrayLiteral("Standard Jet DB") ||
           head.mid(4, 15) == QByteArrayLiteral("Standard ACE DB");
}

bool isDatabaseFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && isDatabaseHead(file.read(32));
}

// Resolves both folders first, so a parent reached through a link is still recognised. Asking for
// the data folder creates it if it is not there yet.
bool isInJournalFolder(const QString& path)
{
    const QString folder = canonical(joinPath(dataFolder(), QStringLiteral("journal")));
    const QString parent = canonical(QFileInfo(path).absolutePath());
    return parent == folder;
}

// Error 0 stands for a write that took no bytes and set no errno; writeData() passes it for that
// case.
QString fullDiskOr(int error)
{
    // A file-size limit stops a write as a full disk does.
    if (error == ENOSPC || error == EDQUOT || error == EFBIG || error == 0)
        return QStringLiteral("der Datenträger ist voll");
    return systemReason(error);
}

} // namespace

Status checkOutputTarget(const QString& path, Overwrite overwrite, const QStringList& keep)
{
    if (path.isEmpty())
        return Error{QStringLiteral("Es ist keine Ausgabedatei angegeben.")};
    const Walk w = walk(path);
    // Only a refused link ends the check here. After any other failure of the walk the checks go
    // on with the plain absolute path, and start() reports the failure when the file is opened.
    if (w.failure == Walk::Failure::Refused)
        return Error{w.error};
    // Everything below is about the file that would be written: where a link leads.
    const QString target = w.ok() ? w.target() : QFileInfo(path).absoluteFilePath();
    const QString shown = w.ok() && w.throughLink
                              ? QStringLiteral("„%1“ (Verknüpfung auf „%2“)").arg(path, target)
                              : QStringLiteral("„%1“").arg(path);
    // This and the journal check come before the question whether the file exists, so they hold
    // for a name not yet in use as well.
    for (const QString& kept : keep)
        if (!kept.isEmpty() && canonical(kept) == canonical(target))
            return Error{QStringLiteral("%1 ist die geöffnete Datenbank; sie wird nicht "
                                        "überschrieben. Bitte einen anderen Dateinamen wählen.")
                             .arg(shown)};
    if (isInJournalFolder(target))
        return Error{QStringLiteral("%1 liegt im Ordner der Download-Journale; dort wird nichts "
                                    "überschrieben. Bitte einen anderen Ordner wählen.")
                         .arg(shown)};
    const QFileInfo info(target);
    if (!info.exists())
        return {};
    if (info.isDir())
        return Error{QStringLiteral("%1 ist ein Ordner, keine Datei.").arg(shown)};
    // Asked before the overwrite mode, so Overwrite::Replace does not get past it.
    if (isDatabaseFile(target))
        return Error{QStringLiteral("%1 ist eine Datenbank; sie wird nicht überschrieben. Bitte "
                                    "einen anderen Dateinamen wählen.")
                         .arg(shown)};
    if (overwrite == Overwrite::Refuse)
        return Error{
            QStringLiteral("Die Datei %1 gibt es schon; sie wird nicht ersetzt.").arg(shown)};
    return {};
}

// Uses the same walk as start(), so the file named to the user is the one an export would replace
// if nothing changes in between.
QString linkTarget(const QString& path)
{
    const Walk w = walk(path);
    return w.ok() && w.throughLink ? w.target() : QString();
}

OutputFile::OutputFile(const QString& path) : m_path(path), m_device(*this) {}

OutputFile::~OutputFile()
{
    discard();
}

// The common part of open() and openNamed(): finds the target, turns down folders and databases,
// and makes the temporary file. After success m_folder and m_temporary are both open until
// commit() or discard().
Status OutputFile::start()
{
    if (m_temporary >= 0)
        return Error{QStringLiteral("Die Datei „%1“ ist schon geöffnet.").arg(m_path)};
    const auto refused = [&](const QString& reason) {
        return Error{
            QStringLiteral("Die Datei „%1“ kann nicht angelegt werden: %2").arg(m_path, reason)};
    };
    if (m_path.isEmpty())
        return Error{QStringLiteral("Es ist keine Ausgabedatei angegeben.")};
    // Looked up again now, whatever a check found before.
    Walk w = walk(m_path);
    if (w.failure == Walk::Failure::Refused)
        return Error{w.error};
    if (!w.ok())
        return refused(w.error);
    struct stat existing
    {
    };
    // The walk has resolved the links already, so the name is looked at without following. What is
    // neither a folder nor a regular file passes, and so does a name not in use.
    if (::fstatat(w.folder.get(), w.name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode))
            return refused(QStringLiteral("„%1“ ist ein Ordner.").arg(w.target()));
        if (S_ISREG(existing.st_mode)) {
            // O_NONBLOCK keeps the open from waiting for a writer should a pipe have taken the
            // name since the look above.
            const Descriptor old(::openat(w.folder.get(), w.name.constData(),
                                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            QByteArray head(32, '\0');
            const ssize_t n = old.get() >= 0 ? ::read(old.get(), head.data(), head.size()) : -1;
            if (n > 0 && isDatabaseHead(head.left(n)))
                return refused(QStringLiteral("„%1“ ist eine Datenbank.").arg(w.target()));
        }
    }
    m_name = w.name;
    m_target = w.target();
    // Ownership passes to the object; without release() the walk's end would close the folder that
    // the rename needs.
    m_folder = w.folder.release();
    // Only a name already taken is worth another try; any other error would come back each time.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The suffix is a random 32-bit number in base 36, which needs at most 7 digits, filled up
        // with zeros: 1295 is "zz" and makes "liste.csv.00000zz".
        m_tempName =
            m_name + '.' +
            QByteArray::number(QRandomGenerator::global()->generate(), 36).rightJustified(7, '0');
        // A file the user saves is shared as the user's umask says, as other programs' are.
        m_temporary = ::openat(m_folder, m_tempName.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_temporary >= 0 || errno != EEXIST)
            break;
    }
    if (m_temporary < 0) {
        // Read before discard(), whose system calls may change errno.
        const QString reason = systemReason(errno);
        discard();
        return refused(reason);
    }
    return {};
}

Status OutputFile::open()
{
    if (Status s = start(); !s)
        return s;
    m_device.open(QIODevice::WriteOnly);
    return {};
}

// Keeps its own descriptor open beside the writer's, so that commit() can compare the two files
// and sync the data.
Result<QString> OutputFile::openNamed()
{
    if (Status s = start(); !s)
        return Error{s.error()};
    m_named = true;
    return QString(QFileInfo(m_target).absolutePath() + u'/' + QFile::decodeName(m_tempName));
}

// Takes all the bytes or fails. The first failure is kept in m_failure: every later write is
// turned down with it, and commit() refuses the file even if the writer ignored the result.
qint64 OutputFile::Device::writeData(const char* data, qint64 length)
{
    if (!m_owner.m_failure.isEmpty()) {
        setErrorString(m_owner.m_failure);
        return -1;
    }
    qint64 done = 0;
    // write() may take only a part: of 10000 bytes it may accept 4096, and the next turn offers
    // the remaining 5904. An interrupted call is simply repeated.
    while (done < length) {
        const ssize_t n = ::write(m_owner.m_temporary, data + done, size_t(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_owner.m_failure = fullDiskOr(n < 0 ? errno : 0);
            setErrorString(m_owner.m_failure);
            return -1;
        }
        done += n;
    }
    return done;
}

// Each step runs only while no reason to fail has come up, so the first one is reported and the
// rename is reached only after all the others. Until then the old file stands untouched.
Status OutputFile::commit()
{
    if (m_temporary < 0)
        return Error{QStringLiteral("Die Datei „%1“ ist nicht geöffnet.").arg(m_path)};
    m_device.close();
    QString reason = m_failure;
    if (reason.isEmpty() && m_named) {
        // The writer opened the file by its name: it must be the one made here.
        struct stat made
        {
        };
        struct stat named
        {
        };
        // Device and inode together identify a file. A writer that deleted the file and made a new
        // one of the same name would leave m_temporary on the old one, and the sync below would
        // reach the wrong data.
        if (::fstat(m_temporary, &made) != 0 ||
            ::fstatat(m_folder, m_tempName.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            made.st_dev != named.st_dev || made.st_ino != named.st_ino)
            reason = QStringLiteral("die Datei wurde beim Schreiben ersetzt");
    }
    // Before the rename, so that the name does not come to stand for data that has not reached the
    // disk.
    if (reason.isEmpty() && ::fsync(m_temporary) != 0)
        reason = fullDiskOr(errno);
    if (reason.isEmpty()) {
        // Given up before the close, because Linux frees the descriptor even when close() reports
        // an error; discard() must not close that number again.
        const int fd = std::exchange(m_temporary, -1);
        if (::close(fd) != 0)
            reason = fullDiskOr(errno);
    }
    // The rename replaces whatever now has the name, a link too, and never follows it.
    if (reason.isEmpty() &&
        ::renameat(m_folder, m_tempName.constData(), m_folder, m_name.constData()) != 0)
        reason = systemReason(errno);
    if (reason.isEmpty()) {
        // The temporary name is gone after the rename; cleared, it leaves discard() only the
        // folder to close.
        m_tempName.clear();
        discard();
        return {};
    }
    discard();
    return Error{QStringLiteral("Die Datei „%1“ konnte nicht vollständig geschrieben werden "
                                "(%2); es wurde nichts gespeichert.")
                     .arg(m_path, reason)};
}

// Returns to the unopened state from any stage, and may run again, as it does in the destructor
// after a commit. The temporary file is removed through the folder descriptor, so that must be
// closed last.
void OutputFile::discard()
{
    if (m_device.isOpen())
        m_device.close();
    if (m_temporary >= 0)
        ::close(std::exchange(m_temporary, -1));
    if (m_folder >= 0) {
        if (!m_tempName.isEmpty())
            ::unlinkat(m_folder, m_tempName.constData(), 0);
        ::close(std::exchange(m_folder, -1));
    }
    m_tempName.clear();
}

} // namespace orvan::common
