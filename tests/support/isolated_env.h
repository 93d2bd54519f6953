// A test process's own folder: HOME, the XDG folders and TMPDIR point into it for the process
// and everything it starts, and it is removed when the process ends.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kinetra::testing {

inline void IsolateEnvironment() {
    static std::string root;
    static pid_t owner = 0;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kinetra-test.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("kinetra test: no folder of its own");
        std::exit(1);
    }
    root = pattern;
    owner = getpid();
    chmod(root.c_str(), 0755); // another user a test becomes can reach its files
    const std::string home = root + "/home";
    for (const std::string& d : {home, root + "/tmp"})
        mkdir(d.c_str(), 0755);
    mkdir((root + "/runtime").c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Removed by the process that made it only: a forked child's exit leaves it alone.
    std::atexit([] {
        if (getpid() == owner) {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }
    });
}

} // namespace kinetra::testing
