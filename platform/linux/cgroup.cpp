/*
 * Reads the process's cgroup list, picks the lines of the unified hierarchy and of the requested
 * controller, and turns each path into a chain of folders up to the root. Nothing checks that a
 * folder exists, so callers must cope with missing ones. An unreadable list gives an empty result.
 */
#include "platform/linux/cgroup.h"

#include <fstream>
#include <sstream>

namespace platform {

std::vector<CgroupFolder> CgroupFolders(const std::string& v1Controller, const std::string& root) {
    std::vector<CgroupFolder> folders;
    std::ifstream cgroups(root + "/proc/self/cgroup");
    for (std::string line; std::getline(cgroups, line);) {
        // "0::/path" (v2) or "4:cpu,cpuacct:/path" (v1)
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        std::vector<std::string> mounts;
        const bool v2 = controllers.empty();
        if (v2) {
            // The unified hierarchy is mounted at the top on a pure v2 system and under "unified"
            // on a mixed one.
            mounts = {root + "/sys/fs/cgroup", root + "/sys/fs/cgroup/unified"};
        } else {
            std::stringstream names(controllers);
            bool named = false;
            for (std::string name; std::getline(names, name, ',');)
                named = named || name == v1Controller;
            if (!named)
                continue;
            // Controllers mounted together can be reached by the joint name or by the single one;
            // equal names would list each folder twice.
            mounts = {root + "/sys/fs/cgroup/" + controllers,
                      root + "/sys/fs/cgroup/" + v1Controller};
            if (controllers == v1Controller)
                mounts.pop_back();
        }
        for (const std::string& mount : mounts)
            for (std::string at = path;;) {
                // The root adds nothing to the mount, which avoids a trailing slash: "/a/b" yields
                // mount/a/b, mount/a and mount.
                folders.push_back({mount + (at == "/" ? "" : at), v2});
                if (at == "/" || at.empty())
                    break;
                const std::size_t slash = at.rfind('/');
                at = slash == 0 ? "/" : at.substr(0, slash);
            }
    }
    return folders;
}

} // namespace platform
