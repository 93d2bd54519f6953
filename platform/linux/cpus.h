// The processors this process may run on, in the order threads of a test take them, and the
// pinning of a thread to one of them.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct CpuFacts {
    std::vector<int> allowed; // the affinity mask, in CPU order
    // Per CPU in `allowed`, the hardware threads of its core (thread_siblings_list), itself
    // included; missing or empty: a core of its own.
    std::vector<std::vector<int>> siblings;
    double quotaCpus = 0; // the cgroup's CPU limit in CPUs (quota / period); 0: none
};

// The facts of this process. `root` is put before every /sys and /proc path (tests give a
// folder of their own); the affinity mask is always this process's own.
CpuFacts ProbeCpus(const std::string& root = "");

// The CPUs N threads take, N being as many as the facts allow: one per physical core first (the
// lowest-numbered allowed thread of each core, cores in CPU order), then the second hardware
// thread of each core, and so on; cut to the cgroup's limit rounded up (a container limited to
// 4 CPUs runs 4).
std::vector<int> ThreadCpus(const CpuFacts& facts);

// The CPU limit of a cgroup v2 "cpu.max" ("max 100000", "400000 100000") or of v1's quota and
// period (-1: none) in CPUs; 0 when there is none or the text is not one.
double CpuMaxLimit(const std::string& cpuMax);
double CfsQuotaLimit(long long quota, long long period);

// "0-3,8,10-11" as the CPUs it names; empty when the text is not such a list.
std::vector<int> ParseCpuList(const std::string& text);
// The CPUs (ascending) as such a list: runs of three or more as a range, "0-3,8,9".
std::string FormatCpuList(const std::vector<int>& cpus);

// Pins the calling thread to `cpu`; false (errno set) when the system refuses.
bool PinThisThread(int cpu);
// The CPU the calling thread is on now.
int CurrentCpu();

} // namespace platform
