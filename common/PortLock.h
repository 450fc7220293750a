#pragma once

#include <QLockFile>

#include <memory>

namespace orvan::common {

// One download at a time on this machine, whichever program runs it: the windowed program
// and the command-line companion take this lock for the length of a download. The windowed
// program holds it until its review of the calls has ended, and says so.
class PortLock
{
public:
    enum class Holder { CommandLine, Window };
    explicit PortLock(Holder holder = Holder::CommandLine);
    ~PortLock();
    // False when another download holds the lock.
    bool acquire();

private:
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLockFile> m_window;
};

// Whether the windowed program is downloading or reviewing the calls of its download.
bool windowedProgramBusy();

} // namespace orvan::common
