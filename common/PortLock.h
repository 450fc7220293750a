#pragma once

#include <QLockFile>

#include <memory>

namespace orvan::app {

// One download at a time on this machine, whichever program runs it: the windowed program
// and the command-line companion take this lock for the length of a download.
class PortLock
{
public:
    PortLock();
    ~PortLock();
    // False when another download holds the lock.
    bool acquire();

private:
    std::unique_ptr<QLockFile> m_lock;
};

// Whether the windowed program runs (its single-instance lock is held).
bool windowedProgramRuns();

} // namespace orvan::app
