/*
 * Keeps downloads apart with lock files, which work between processes. The port lock admits one
 * holder; a second one marks that the holder is the windowed program, and probing it answers
 * whether that program is busy.
 */
#include "common/PortLock.h"

#include "common/InstanceGuard.h"

namespace orvan::common {

namespace {

std::unique_ptr<QLockFile> lockFile(const QString& name)
{
    auto lock = std::make_unique<QLockFile>(InstanceGuard::lockPath(name));
    // With 0 a lock does not go stale by age, however long a download takes.
    lock->setStaleLockTime(0);
    return lock;
}

const QString kPort = QStringLiteral("orvan-vuv-port");
const QString kWindowBusy = QStringLiteral("orvan-vuv-window-download");

} // namespace

PortLock::PortLock(Holder holder) : m_lock(lockFile(kPort))
{
    if (holder == Holder::Window)
        m_window = lockFile(kWindowBusy);
}

PortLock::~PortLock() = default;

bool PortLock::acquire()
{
    if (m_lock->isLocked())
        return true;
    // The window's mark first, so that whoever finds the port taken can tell who has it.
    if (m_window && !m_window->tryLock(0))
        return false;
    if (m_lock->tryLock(0))
        return true;
    // Otherwise the mark would report a download that never began.
    if (m_window)
        m_window->unlock();
    return false;
}

bool windowedProgramBusy()
{
    auto probe = lockFile(kWindowBusy);
    if (!probe->tryLock(0))
        return true;
    probe->unlock();
    return false;
}

} // namespace orvan::common
