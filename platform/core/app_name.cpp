/*
 * Derives the name from the /proc/self/exe link on the first call and returns copies of that
 * cached string afterwards.
 */
#include "platform/core/app_name.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::string ApplicationName() {
    static const std::string name = [] {
        char path[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0)
            return std::string("kinetra");
        // readlink writes no terminator, so n sets the length.
        const std::string full(path, std::size_t(n));
        return full.substr(full.find_last_of('/') + 1);
    }();
    return name;
}

} // namespace platform
