// A small tmpfs mounted for the scope of the object (a full file system for the tests of
// failed writes); unmounted also when an assertion ends the test early.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <string>

class ScopedTmpfs {
public:
    // Mounts a tmpfs of `size` ("16k") on the folder `path`; Mounted() says whether it could
    // (only root can).
    ScopedTmpfs(std::string path, const char* size) : m_path(std::move(path)) {
        const std::string options = std::string("size=") + size;
        m_mounted =
            geteuid() == 0 && mount("tmpfs", m_path.c_str(), "tmpfs", 0, options.c_str()) == 0;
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
