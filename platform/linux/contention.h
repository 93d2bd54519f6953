// What the host takes from a thread while it runs: the time it spent ready to run but waiting
// for a CPU (the scheduler's run delay), the time a hypervisor ran another machine on the CPU
// it was on (steal), and how often it was switched out against its will. Read before and
// after a measurement, never inside one, it tells a series slowed by other work from a slower
// machine, in the measurement's own time and as soon as the work starts (a load average
// follows it by about 20 seconds).
#pragma once

namespace platform {

struct ThreadTimes {
    double wallSeconds = 0;  // the monotonic clock
    double waitSeconds = -1; // ready to run, on a run queue, since the thread began; -1: not told
    long long involuntary = -1; // switched out against its will since the thread began
    int cpu = -1;               // the CPU it runs on now
    double stealSeconds = -1;   // what the hypervisor took of that CPU since boot; -1: not told
    // How long its cgroups' CPU quota held the group back, the most of the groups on the way
    // to the root (cpu.stat's throttled time); 0 where none has a quota.
    double throttledSeconds = 0;
};
// The calling thread's, now (/proc/thread-self/schedstat, getrusage(RUSAGE_THREAD), the CPU's
// line of /proc/stat).
ThreadTimes ThreadTimesNow();

// What others took of a stretch of the calling thread's time, from two readings each part.
struct Contention {
    double wallSeconds = 0;
    double waitSeconds = 0;
    double stealSeconds = 0; // of the CPU it ran on, over the parts it stayed on one
    // Of the wait, what its own quota took: the quota's, not other work's (a throttled thread
    // waits on its run queue too), and told apart by what the series kept up.
    double throttledSeconds = 0;
    long long involuntary = 0;
    bool known = false; // the kernel told the run delay at both ends
    void Add(const ThreadTimes& before, const ThreadTimes& after);
    // The share of the wall time others took, 0 to 1: the thread waited for a CPU (but for its
    // quota), or the hypervisor ran another machine on it; NaN when not known.
    double WaitShare() const;
};

} // namespace platform
