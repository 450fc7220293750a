#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace orvan::common {

// Where a database file lies, as far as the locking of its file is concerned. SQLite's locks
// do not hold reliably over a network file system, and a damaged call database loses calls.
enum class FileSystemKind {
    Local,   // a disk of this PC, or not known
    Network, // a network file system: NFS, SMB/CIFS, AFS, Ceph, 9p, Coda
    Fuse,    // a file system in user space: sshfs and other network mounts, but local ones too
};

struct FileSystemType
{
    FileSystemKind kind = FileSystemKind::Local;
    QString name; // "NFS", "SMB" and the like; empty where not known
};

// The file system a statfs f_type names (the magic numbers of linux/magic.h).
FileSystemType fileSystemType(std::uint32_t fType);

// The file system that holds the database at path: the file's own where it exists (a link
// leads to where its data and journal lie), else its folder's (a database about to be made).
// Local where it cannot be found out.
FileSystemType databaseFileSystem(const QString& path);

// Lets tests answer databaseFileSystem without a network drive; nullptr restores the real one.
using FileSystemProbe = FileSystemType (*)(const QString& path);
void setFileSystemProbe(FileSystemProbe probe);

// What to say about a database at path on such a file system, paragraph by paragraph: the
// danger and the way to a server database. Empty for a local one.
QStringList networkDriveWarning(const QString& path, const FileSystemType& type);

// Whether the windows have warned about the database at path already. Remembered per user in
// the settings, by the database's full path with links resolved: the danger belongs to where
// the file lies, so a database moved to another drive is warned about again.
bool networkDriveWarned(const QString& path);
void rememberNetworkDriveWarned(const QString& path);

} // namespace orvan::common
