// A small tmpfs mounted for the scope of the object (a full file system for the tests of
// failed writes); unmounted also when an assertion ends the test early.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <string>

class ScopedTmpfs {
public:
    // Mounts a tmpfs of `size` ("16k") on the folder `path`, with the mount's `flags`
    // (MS_RDONLY), or another file system kept in memory (`type`: "ramfs", which has no size);
    // Mounted() says whether it could (only root can).
    ScopedTmpfs(std::string path, const char* size, unsigned long flags = 0,
                const char* type = "tmpfs")
        : m_path(std::move(path)) {
        const std::string options = size ? std::string("size=") + size : std::string();
        m_mounted =
            geteuid() == 0 && mount(type, m_path.c_str(), type, flags, options.c_str()) == 0;
    }
    ~ScopedTmpfs() {
        if (m_mounted)
            umount2(m_path.c_str(), MNT_DETACH); // also while a file on it is still open
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool Mounted() const { return m_mounted; }
    // Unmounts it now; false when it cannot be (something still uses it).
    bool Unmount() {
        m_mounted = m_mounted && umount(m_path.c_str()) != 0;
        return !m_mounted;
    }

private:
    std::string m_path;
    bool m_mounted = false;
};
