#include "store/CheckedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>

#include <mutex>
#include <vector>

namespace orvan::store {

namespace {

// A few dozen files are plenty: a user works with one or two databases.
constexpr int kRemembered = 32;

std::mutex& memoryLock()
{
    static std::mutex lock;
    return lock;
}

QString memoryFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("orvan-vuv/checked-files"));
}

std::vector<DataControl::FileStamp> readMemory()
{
    std::vector<DataControl::FileStamp> stamps;
    QFile file(memoryFile());
    if (!file.open(QIODevice::ReadOnly))
        return stamps;
    // A line that does not read as five numbers is passed over: at worst a file is checked
    // once more.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 5)
            continue;
        bool ok[5] = {};
        DataControl::FileStamp s{f[0].toULongLong(&ok[0]), f[1].toULongLong(&ok[1]),
                                 f[2].toLongLong(&ok[2]), f[3].toLongLong(&ok[3]),
                                 f[4].toLongLong(&ok[4])};
        if (ok[0] && ok[1] && ok[2] && ok[3] && ok[4])
            stamps.push_back(s);
    }
    return stamps;
}

} // namespace

std::optional<DataControl::FileStamp> fileStamp(const QString& path)
{
#ifdef _WIN32
    // No inode and no change time here: the size and the last write in milliseconds.
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return DataControl::FileStamp{0, 0, std::int64_t(info.size()),
                                  std::int64_t(info.lastModified().toMSecsSinceEpoch()), 0};
#else
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return DataControl::FileStamp{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino),
                                  std::int64_t(info.st_size), std::int64_t(info.st_ctim.tv_sec),
                                  std::int64_t(info.st_ctim.tv_nsec)};
#endif
}

bool checkedBefore(const DataControl::FileStamp& stamp)
{
    const std::lock_guard guard(memoryLock());
    for (const DataControl::FileStamp& s : readMemory())
        if (s == stamp)
            return true;
    return false;
}

void rememberChecked(const DataControl::FileStamp& stamp)
{
    const std::lock_guard guard(memoryLock());
    std::vector<DataControl::FileStamp> stamps = readMemory();
    std::erase_if(stamps, [&](const DataControl::FileStamp& s) {
        return s.device == stamp.device && s.inode == stamp.inode;
    });
    stamps.push_back(stamp);
    if (stamps.size() > size_t(kRemembered))
        stamps.erase(stamps.begin(), stamps.end() - kRemembered);
    QByteArray text;
    for (const DataControl::FileStamp& s : stamps)
        text += QByteArray::number(qulonglong(s.device)) + ' ' +
                QByteArray::number(qulonglong(s.inode)) + ' ' + QByteArray::number(s.size) + ' ' +
                QByteArray::number(s.changedSeconds) + ' ' +
                QByteArray::number(s.changedNanoseconds) + '\n';
    // Not remembering costs only a check more later; a half-written file is never read.
    QDir().mkpath(QFileInfo(memoryFile()).absolutePath());
    QSaveFile file(memoryFile());
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(text);
        (void)file.commit();
    }
}

} // namespace orvan::store
