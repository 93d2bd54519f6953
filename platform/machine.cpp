/*
 * Collects facts about the machine from /proc, /sys, /etc and system calls, and offers small
 * helpers for time, terminals and loading the program's own modules. ProbeMachine fills its record
 * source by source, and a text source that can't be read leaves its field empty. Module looks for
 * its file beside the program and then in the relative folder, and keeps the first handle that
 * loads.
 */
#include "platform/machine.h"

#include <dlfcn.h>
#include <glob.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <set>

namespace platform {

MachineFacts ProbeMachine() {
    MachineFacts facts;
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::set<std::string> cores;
    std::string physical;
    for (std::string line; std::getline(cpuinfo, line);) {
        // Skips the colon and the blank after it. The min keeps a line that ends in its colon from
        // starting substr past the end, which would throw.
        const std::string value = line.find(':') == std::string::npos
                                      ? std::string()
                                      : line.substr(std::min(line.find(':') + 2, line.size()));
        if (line.rfind("model name", 0) == 0 && facts.cpuModel.empty())
            facts.cpuModel = value;
        else if (line.rfind("physical id", 0) == 0)
            physical = value;
        else if (line.rfind("core id", 0) == 0)
            cores.insert(physical + ":" + value);
    }
    facts.physicalCores = int(cores.size());
    facts.logicalCpus = int(sysconf(_SC_NPROCESSORS_ONLN));
    facts.memoryBytes = (long long)sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE);
    // Zero-filled and passed one byte short, so the name is terminated even if it is cut.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        facts.host = host;
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);)
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            std::string name = line.substr(12);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                name = name.substr(1, name.size() - 2);
            facts.distribution = name;
        }
    utsname u{};
    if (uname(&u) == 0)
        facts.kernel = u.release;
    // The set drops repeats and sorts, so many CPUs on two governors give "performance,powersave".
    std::set<std::string> seen;
    glob_t g{};
    if (glob("/sys/devices/system/cpu/cpu*/cpufreq/scaling_governor", 0, nullptr, &g) == 0) {
        for (std::size_t i = 0; i < g.gl_pathc; ++i) {
            std::ifstream in(g.gl_pathv[i]);
            std::string name;
            if (in >> name)
                seen.insert(name);
        }
    }
    globfree(&g);
    for (const std::string& s : seen)
        facts.governors += (facts.governors.empty() ? "" : ",") + s;
    return facts;
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

double SecondsSinceEpoch() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The integer division cuts to whole milliseconds: 123456789 ns becomes 123, then 0.123.
    return double(now.tv_sec) + double(now.tv_nsec / 1000000) / 1000.0;
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

bool StandardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

Module::Module(const std::string& fileName, const std::string& relativeFolder) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return;
    std::string folder(self, std::size_t(n));
    // Keeps the trailing slash. As both candidates then contain a slash, dlopen takes them as
    // paths and doesn't search the library folders.
    folder = folder.substr(0, folder.find_last_of('/') + 1);
    for (const std::string& path : {folder + fileName, folder + relativeFolder + "/" + fileName})
        if ((m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)))
            return;
}

Module::~Module() = default;

void* Module::Symbol(const char* name) const {
    // The check matters because dlsym with a null handle can search the whole program and return a
    // symbol from elsewhere.
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

} // namespace platform
