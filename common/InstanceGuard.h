#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace orvan::common {

// Tells whether another instance of the windowed program runs, by a lock file in the user's
// data folder. A lock left by a crashed instance is taken over.
class InstanceGuard
{
public:
    explicit InstanceGuard(const QString& name = QStringLiteral("orvan-vuv"));
    bool anotherInstanceRuns() const { return !m_locked; }
    // The lock file for a name, in the program's data folder whichever program asks: a job run
    // by cron has no XDG_RUNTIME_DIR, so the runtime folder would differ between the two.
    static QString lockPath(const QString& name);

private:
    std::unique_ptr<QLockFile> m_lock;
    bool m_locked = false;
};

} // namespace orvan::common
