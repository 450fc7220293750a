#pragma once

// Wall time and CPU time side by side: a goal holds only when it holds for both, since a
// program that matches its floor's wall time on many cores may still burn far more CPU.
#include <sys/resource.h>

#include <ctime>

namespace orvan::bench {

struct Spent
{
    double wallMs = 0;
    double cpuMs = 0;
};

inline double nowMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CPU of waited-for child processes so far (user and system), in ms.
inline double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Measures from its start: this process's CPU (all its threads) and that of the child
// processes it waited for in the meantime.
class Clock
{
public:
    Clock() { restart(); }
    void restart()
    {
        m_wall = nowMs(CLOCK_MONOTONIC);
        m_cpu = nowMs(CLOCK_PROCESS_CPUTIME_ID);
        m_children = childrenCpuMs();
    }
    Spent spent() const
    {
        return {nowMs(CLOCK_MONOTONIC) - m_wall,
                nowMs(CLOCK_PROCESS_CPUTIME_ID) - m_cpu + childrenCpuMs() - m_children};
    }

private:
    double m_wall = 0, m_cpu = 0, m_children = 0;
};

} // namespace orvan::bench
