// Where this process's cgroups keep their limits: the folder of its own and of each one above
// it, for the unified hierarchy (v2) and for a v1 controller's.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct CgroupFolder {
    std::string path; // e.g. /sys/fs/cgroup/system.slice/x.service
    bool v2;          // of the unified hierarchy; else of the v1 controller asked for
};

// This process's cgroup folders and those above them up to each hierarchy's root, own first:
// a parent's limit binds its children, so every one of them counts. `root` is put before every
// /proc and /sys path (tests give a folder of their own).
std::vector<CgroupFolder> CgroupFolders(const std::string& v1Controller,
                                        const std::string& root = "");

} // namespace platform
