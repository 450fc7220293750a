/*
 * Finds out what kind of file system a database lies on, words a warning for it and remembers
 * which databases have been warned about. databaseFileSystem asks the installed probe or, without
 * one, the operating system, and its result is what networkDriveWarning expects. The memory is a
 * list in the settings that networkDriveWarned reads and rememberNetworkDriveWarned extends. A
 * failed query and an unlisted type both give the same default FileSystemType, so callers cannot
 * tell them apart.
 */
#include "common/NetworkDrive.h"

#include "common/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#if defined(Q_OS_LINUX)
#include <sys/vfs.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace orvan::common {

namespace {

// The f_type values of linux/magic.h, written out so that the table builds on every system.
struct Magic
{
    std::uint32_t fType;
    FileSystemKind kind;
    const char* name;
};
// The names of the Network entries reach the user, in brackets within the warning. Different
// numbers may share a name, as the two for AFS do.
constexpr Magic kMagics[] = {
    {0x6969, FileSystemKind::Network, "NFS"},      {0x517B, FileSystemKind::Network, "SMB"},
    {0xFF534D42, FileSystemKind::Network, "CIFS"}, {0xFE534D42, FileSystemKind::Network, "SMB2"},
    {0x5346414F, FileSystemKind::Network, "AFS"},  {0x6B414653, FileSystemKind::Network, "AFS"},
    {0x00C36400, FileSystemKind::Network, "Ceph"}, {0x01021997, FileSystemKind::Network, "9p"},
    {0x73757245, FileSystemKind::Network, "Coda"}, {0x65735546, FileSystemKind::Fuse, "FUSE"},
};

FileSystemType systemFileSystem(const QString& path)
{
    // A database that is yet to be created cannot be queried itself, so the folder that would hold
    // it is asked instead.
    const QString probed = QFileInfo::exists(path) ? path : QFileInfo(path).absolutePath();
#if defined(Q_OS_LINUX)
    struct statfs info = {};
    if (::statfs(QFile::encodeName(probed).constData(), &info) != 0)
        return {};
    // The type of f_type differs between architectures. Cut to 32 unsigned bits, a value with the
    // top bit set, such as 0xFF534D42, still equals its table entry and is not spoiled by a sign.
    return fileSystemType(static_cast<std::uint32_t>(info.f_type));
#elif defined(Q_OS_WIN)
    const QString absolute = QDir::toNativeSeparators(QFileInfo(probed).absoluteFilePath());
    // A network path of the form \\server\share has no drive letter and must be caught before the
    // root is cut off below. The separators are native by now, so //server/share is caught as
    // well.
    if (absolute.startsWith(QStringLiteral("\\\\")))
        return {FileSystemKind::Network, QStringLiteral("SMB")};
    const QString root = absolute.left(3); // "C:\"
    if (::GetDriveTypeW(reinterpret_cast<const wchar_t*>(root.utf16())) == DRIVE_REMOTE)
        return {FileSystemKind::Network, QStringLiteral("SMB")};
    return {};
#else
    (void)probed;
    return {};
#endif
}

// Null means that the operating system is asked; setFileSystemProbe(nullptr) returns to that.
FileSystemProbe g_probe = nullptr;

const QString kWarnedKey = QStringLiteral("Netzlaufwerk gewarnt");

// The path as one word of a shell command line, quoted only where it needs to be.
QString shellWord(const QString& path)
{
    // \w covers only ASCII letters, digits and the underscore here, so a path with an umlaut or a
    // blank is quoted, and so is an empty one.
    static const QRegularExpression plain(QStringLiteral("^[\\w/.,:@%+=-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    // Nothing can be escaped within single quotes, so each quote in the path closes the string,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    return u'\'' + QString(path).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// Resolves symbolic links, so that a database reached by a link and by its real path is warned
// about once. The canonical path is empty while the file does not exist; the absolute path then
// stands in.
QString warnedKeyOf(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

FileSystemType fileSystemType(std::uint32_t fType)
{
    for (const Magic& magic : kMagics)
        if (magic.fType == fType)
            return {magic.kind, QString::fromLatin1(magic.name)};
    return {};
}

FileSystemType databaseFileSystem(const QString& path)
{
    return g_probe ? g_probe(path) : systemFileSystem(path);
}

void setFileSystemProbe(FileSystemProbe probe)
{
    g_probe = probe;
}

// Gives an empty list for a local file system, otherwise three paragraphs: where the database
// lies, what can happen and what to do.
QStringList networkDriveWarning(const QString& path, const FileSystemType& type)
{
    if (type.kind == FileSystemKind::Local)
        return {};
    const QString damage = QStringLiteral(
        "Arbeiten zwei PCs oder Programme zugleich mit ihr, kann sie beschädigt werden, und mit "
        "einer beschädigten Datenbank gehen Verbindungen verloren.");
    const QString server =
        QStringLiteral("Sollen mehrere PCs dieselben Verbindungen sehen, müssen sie sich eine "
                       "Server-Datenbank teilen: \"orvan-vuv-cli copy --from %1 --to "
                       "postgresql://SERVER/DATENBANK\" übernimmt die Verbindungen dorthin.")
            .arg(shellWord(path));
    // Path and type name go in through one arg() call, so a "%2" in the path stays as it is. An
    // empty name leaves out the brackets.
    if (type.kind == FileSystemKind::Network)
        return {QStringLiteral("Die Datenbank \"%1\" liegt auf einem Netzlaufwerk%2.")
                    .arg(path,
                         type.name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(type.name)),
                QStringLiteral("SQLite sperrt die Datenbankdatei über ein Netzlaufwerk nicht "
                               "zuverlässig. ") +
                    damage,
                server + QStringLiteral(" Arbeitet nur dieser PC mit der Datenbank, legen Sie "
                                        "sie besser auf seine eigene Festplatte.")};
    // FUSE does not tell whether the folder is remote or on this PC, so this text speaks of the
    // danger only as a condition.
    return {QStringLiteral("Die Datenbank \"%1\" liegt auf einem Dateisystem im Benutzerbereich "
                           "(FUSE), etwa einem mit sshfs eingebundenen Ordner eines anderen "
                           "Rechners.")
                .arg(path),
            QStringLiteral("Ist das ein Netzlaufwerk, sperrt SQLite die Datenbankdatei dort "
                           "nicht zuverlässig. ") +
                damage,
            server + QStringLiteral(" Liegt der Ordner auf diesem PC, ist nichts zu tun.")};
}

bool networkDriveWarned(const QString& path)
{
    return Settings::readList(kWarnedKey).contains(warnedKeyOf(path));
}

// Adds the key to the stored list and writes the whole list back; a path already in it causes no
// write.
void rememberNetworkDriveWarned(const QString& path)
{
    QStringList warned = Settings::readList(kWarnedKey);
    const QString key = warnedKeyOf(path);
    if (warned.contains(key))
        return;
    warned << key;
    Settings::writeList(kWarnedKey, warned);
}

} // namespace orvan::common
