// What a run record says of the machine it ran on, as the system reports it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct MachineFacts {
    std::string cpuModel; // "model name" of /proc/cpuinfo, or empty
    std::string kernel;   // the release, as uname gives it
    // The CPU frequency scaling governors in use, joined: "performance", "powersave",
    // "powersave,performance"; empty where the kernel has no frequency scaling.
    std::string governors;
    std::string host;      // the host name
    int logicalCpus = 0;   // processors online
    int physicalCores = 0; // distinct cores of /proc/cpuinfo, 0 when it does not tell
    long long memoryBytes = 0;
    std::string distribution; // PRETTY_NAME of /etc/os-release, or empty
};
// `cpuinfo`: the text of /proc/cpuinfo (ReadCpuInfo), which the kernel makes anew, per
// processor, each time it is read: one reading serves the machine's facts and its load.
MachineFacts ProbeMachine(const std::string& cpuinfo);
std::string ReadCpuInfo();

// How busy the machine is now: what a record keeps at the start and the end of a run, so that
// a comparison can tell a run that shared the machine. Not a number where the system does
// not tell.
struct LoadFacts {
    double loadAverage = 0;  // the 1-minute load average (/proc/loadavg)
    double stealSeconds = 0; // CPU time the hypervisor took from this machine, all CPUs, since boot
    double cpuSeconds = 0;   // CPU time of every kind, all CPUs, since boot (/proc/stat)
    double cpuMhz = 0;       // the processors' mean current clock
};
LoadFacts ProbeLoad(const std::string& cpuinfo);
inline LoadFacts ProbeLoad() {
    return ProbeLoad(ReadCpuInfo());
}

// The time now in UTC, ISO 8601 to the second: "2026-12-20T07:07:36Z".
std::string UtcNow();
// The time now in seconds since the epoch, to the millisecond.
double SecondsSinceEpoch();

// Whether the program's standard error is a terminal (progress lines are for people).
bool StandardErrorIsTerminal();
bool StandardOutputIsTerminal(); // colour is for people too

// Runs this program's own file again (a fresh process, in a session of its own) with
// `arguments` (argv[1] on), its standard error the caller's, and gives what it wrote on
// standard output. `status` is its
// exit status, or 128 + the signal that ended it, or -1 when it could not be started.
std::string RunSelf(const std::vector<std::string>& arguments, int& status);
// How a process of RunSelf ended, from its `status`: "" for 0, "could not be started",
// "killed by signal 9 (Killed)", "ended with status 3".
std::string EndedWords(int status);

// A module of the program's own, loaded from fixed places relative to the program file:
// `relativeFolder` from its folder (where it is installed), then, only when the program runs
// from its build tree (CMakeCache.txt beside it), its own folder. A place is taken only when
// the file and every folder above it belong to root or to this user and nobody else can
// write to them (a sticky folder such as /tmp lets nobody replace what is not theirs): a
// copy or hard link of the program in a folder of anybody's loads nothing from there.
// Nothing the environment names is loaded.
class Module {
public:
    Module(const std::string& fileName, const std::string& relativeFolder);
    ~Module(); // leaves the module loaded: code inside may have registered handlers
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool Loaded() const { return m_handle != nullptr; }
    void* Symbol(const char* name) const; // nullptr when there is none

private:
    void* m_handle = nullptr;
};

} // namespace platform
