#include "platform/machine.h"

#include <dlfcn.h>
#include <glob.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace platform {

MachineFacts ProbeMachine() {
    MachineFacts facts;
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0) {
            facts.cpuModel = line.substr(line.find(':') + 2);
            break;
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

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

Module::Module(const std::string& fileName, const std::string& relativeFolder) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return;
    std::string folder(self, std::size_t(n));
    folder = folder.substr(0, folder.find_last_of('/') + 1);
    for (const std::string& path : {folder + fileName, folder + relativeFolder + "/" + fileName})
        if ((m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)))
            return;
}

Module::~Module() = default;

void* Module::Symbol(const char* name) const {
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

} // namespace platform
