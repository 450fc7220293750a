#include "common/InstanceGuard.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace orvan::common {

QString InstanceGuard::lockPath(const QString& name)
{
    // Named here rather than by the running program, so that both programs meet.
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .filePath(QStringLiteral("Orvan 308 VUV"));
    if (!QDir(folder).exists()) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return QDir(folder).filePath(name + QStringLiteral(".lock"));
}

InstanceGuard::InstanceGuard(const QString& name)
{
    m_lock = std::make_unique<QLockFile>(lockPath(name));
    m_lock->setStaleLockTime(0); // only a dead owner makes the lock stale, never its age
    m_locked = m_lock->tryLock(0);
}

} // namespace orvan::common
