#include "common/InstanceGuard.h"

#include <QDir>
#include <QStandardPaths>

namespace orvan::app {

QString InstanceGuard::lockPath(const QString& name)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(name + QStringLiteral(".lock"));
}

InstanceGuard::InstanceGuard(const QString& name)
{
    m_lock = std::make_unique<QLockFile>(lockPath(name));
    m_lock->setStaleLockTime(0); // only a dead owner makes the lock stale, never its age
    m_locked = m_lock->tryLock(0);
}

} // namespace orvan::app
