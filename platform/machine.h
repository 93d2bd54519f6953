// What a run record says of the machine it ran on, as the system reports it.
#pragma once

#include <string>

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
MachineFacts ProbeMachine();

// The time now in UTC, ISO 8601 to the second: "2026-12-20T07:07:36Z".
std::string UtcNow();
// The time now in seconds since the epoch, to the millisecond.
double SecondsSinceEpoch();

// Whether the program's standard error is a terminal (progress lines are for people).
bool StandardErrorIsTerminal();
bool StandardOutputIsTerminal(); // colour is for people too

// A module of the program's own, loaded from fixed places relative to the program file:
// its own folder, then `relativeFolder` from it. Nothing the environment names is loaded.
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
