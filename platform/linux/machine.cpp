#include "platform/linux/machine.h"

#include "platform/linux/interrupt.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace platform {

std::string ReadCpuInfo() {
    std::ifstream in("/proc/cpuinfo");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

MachineFacts ProbeMachine(const std::string& cpuinfoText) {
    MachineFacts facts;
    std::istringstream cpuinfo(cpuinfoText);
    std::set<std::string> cores;
    std::string physical;
    for (std::string line; std::getline(cpuinfo, line);) {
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

LoadFacts ProbeLoad(const std::string& cpuinfoText) {
    LoadFacts load;
    load.loadAverage = load.stealSeconds = load.cpuSeconds = load.cpuMhz = std::nan("");
    std::ifstream("/proc/loadavg") >> load.loadAverage;
    std::ifstream stat("/proc/stat");
    std::string name;
    if (stat >> name && name == "cpu") {
        // user nice system idle iowait irq softirq steal (guest time is inside user)
        double ticks[8] = {}, total = 0;
        for (double& t : ticks)
            if (stat >> t)
                total += t;
        const double perSecond = double(sysconf(_SC_CLK_TCK));
        if (perSecond > 0) {
            load.stealSeconds = ticks[7] / perSecond;
            load.cpuSeconds = total / perSecond;
        }
    }
    double sum = 0;
    int count = 0;
    std::istringstream cpuinfo(cpuinfoText);
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("cpu MHz", 0) == 0 && line.find(':') != std::string::npos) {
            sum += std::atof(line.c_str() + line.find(':') + 1);
            ++count;
        }
    if (count > 0)
        load.cpuMhz = sum / count;
    return load;
}

std::string RunSelf(const std::vector<std::string>& arguments, int& status) {
    status = -1;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return {};
    std::vector<char*> argv{const_cast<char*>("kinetra-cli")};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    // A session of its own: the scheduler shares the CPU between sessions first (autogroup),
    // so that a measured process does not share the time of the terminal's session with
    // whatever else that session runs. (KINETRA_CHILD_SESSION=shared keeps the caller's, for
    // a measurement of the difference.)
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    const char* session = std::getenv("KINETRA_CHILD_SESSION");
    if (!session || std::string(session) != "shared")
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = -1;
    // The running program's own file, whatever name or folder it was started by.
    const int spawned =
        posix_spawn(&child, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string out;
    if (spawned == 0) {
        char buffer[65536];
        bool forwarded = false;
        for (;;) {
            // A request to stop goes on to the child (which a signal sent to this process
            // alone does not reach), which stops at its next boundary as this one does.
            if (Interrupted() && !forwarded) {
                kill(child, Interrupted());
                forwarded = true;
            }
            // Nothing to read yet, or a signal came: looked at again (a read now would wait
            // for the child's output, and a request to stop would wait with it).
            pollfd readable{pipeEnds[0], POLLIN, 0};
            const int ready = poll(&readable, 1, 250);
            if (ready == 0 || (ready < 0 && errno == EINTR))
                continue;
            const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                break;
            if (n > 0)
                out.append(buffer, std::size_t(n));
        }
        int wstatus = 0;
        while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
        }
        status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    close(pipeEnds[0]);
    return out;
}

std::string EndedWords(int status) {
    if (status == 0)
        return {};
    if (status < 0)
        return "could not be started";
    if (status >= 128)
        return "killed by signal " + std::to_string(status - 128) + " (" + strsignal(status - 128) +
               ")";
    return "ended with status " + std::to_string(status);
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
    // The integer division cuts to whole milliseconds: 987654321 ns become 987, then 0.987.
    return double(now.tv_sec) + double(now.tv_nsec / 1000000) / 1000.0;
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

bool StandardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

namespace {

// Whether `path` (absolute, links resolved) and every folder above it belong to root or to
// this user and no one else can change them.
bool Trusted(const std::string& path) {
    const uid_t me = geteuid();
    // The path itself, then each folder above it: its prefixes up to each '/', then "/".
    for (std::size_t end = path.size();;) {
        // For "/opt/a/b.so" this takes the file, then "/opt/a", "/opt" and at last "/" as `end`
        // goes 11, 6, 4, 0.
        const std::string at = end == 0 ? std::string("/") : std::string(path, 0, end);
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 || (st.st_uid != 0 && st.st_uid != me))
            return false;
        // Write permission for the group counts like that for everybody, whoever is in the group.
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // The exception for the sticky bit holds for folders only; on a file the bit protects
        // nothing.
        if (othersWrite && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
            return false;
        if (end == 0)
            return true;
        end = path.rfind('/', end - 1);
        if (end == std::string::npos)
            return false; // not absolute
    }
}

std::string Resolved(const std::string& path) {
    // realpath allocates the result, which must be freed here; it gives null when the path does
    // not exist, and the caller then sees an empty string.
    char* r = realpath(path.c_str(), nullptr);
    if (!r)
        return {};
    std::string out = r;
    std::free(r);
    return out;
}

} // namespace

Module::Module(const std::string& fileName, const std::string& relativeFolder) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return;
    // readlink writes no terminating null, so the string is built from the length it returned.
    std::string folder(self, std::size_t(n));
    // Keeps the slash at the end, which the names added below rely on.
    folder = folder.substr(0, folder.find_last_of('/') + 1);
    std::vector<std::string> places = {folder + relativeFolder + "/" + fileName};
    if (access((folder + "CMakeCache.txt").c_str(), F_OK) == 0)
        places.push_back(folder + fileName);
    for (const std::string& place : places) {
        const std::string path = Resolved(place);
        // The order matters: an empty path would have only "/" checked, so it is ruled out first,
        // and dlopen comes last because it already runs the module's initialisers. RTLD_NOW makes
        // a missing symbol fail here, not at a later call. A place that fails leads on to the
        // next.
        if (!path.empty() && Trusted(path) &&
            (m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)))
            return;
    }
}

Module::~Module() = default;

void* Module::Symbol(const char* name) const {
    // Without the check, a null handle would mean RTLD_DEFAULT to glibc, and the name would be
    // looked up in the whole program.
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

} // namespace platform
