/*
 * Makes writes fail for real, through a small tmpfs or a lowered file size limit. Each object
 * marks itself active only once the system call has succeeded, so cleanup after a failed attempt
 * undoes nothing.
 */
#include "tests/support/FailingDisk.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>

namespace orvan::test {

SmallDisk::~SmallDisk()
{
    // MNT_DETACH unmounts even while a file in the folder is still open, where a plain unmount
    // would fail with EBUSY.
    if (!m_folder.isEmpty())
        ::umount2(m_folder.constData(), MNT_DETACH);
}

Status SmallDisk::mount(const QString& folder, qint64 bytes)
{
    const QByteArray native = QFile::encodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", native.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) !=
        0)
        return Error{QStringLiteral("no small file system at %1 (mount: %2)")
                         .arg(folder, QString::fromLocal8Bit(std::strerror(errno)))};
    m_folder = native;
    return {};
}

Status FileSizeLimit::set(qint64 bytes)
{
    rlimit old{};
    if (::getrlimit(RLIMIT_FSIZE, &old) != 0)
        return Error{
            QStringLiteral("getrlimit: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))};
    rlimit limit = old;
    // Only the soft limit changes; an unprivileged process could not raise a lowered hard limit
    // again in clear().
    limit.rlim_cur = rlim_t(bytes);
    // Past the limit the system sends SIGXFSZ, which would end the process.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        // m_set is still false here, so clear() would not restore the handler.
        std::signal(SIGXFSZ, m_handler);
        return Error{
            QStringLiteral("setrlimit: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))};
    }
    m_soft = old.rlim_cur;
    m_hard = old.rlim_max;
    m_set = true;
    return {};
}

void FileSizeLimit::clear()
{
    if (!m_set)
        return;
    // The limit goes back before the handler, so no write meets the low limit with SIGXFSZ no
    // longer ignored.
    const rlimit old{rlim_t(m_soft), rlim_t(m_hard)};
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, m_handler);
    m_set = false;
}

} // namespace orvan::test
