#include "common/PortLock.h"

#include "common/InstanceGuard.h"

namespace orvan::app {

PortLock::PortLock()
    : m_lock(std::make_unique<QLockFile>(InstanceGuard::lockPath(QStringLiteral("orvan-vuv-port"))))
{
    m_lock->setStaleLockTime(0);
}

PortLock::~PortLock() = default;

bool PortLock::acquire()
{
    return m_lock->isLocked() || m_lock->tryLock(0);
}

bool windowedProgramRuns()
{
    QLockFile probe(InstanceGuard::lockPath(QStringLiteral("orvan-vuv")));
    probe.setStaleLockTime(0);
    if (!probe.tryLock(0))
        return true;
    probe.unlock();
    return false;
}

} // namespace orvan::app
