/*
 * Holds at most one pending file and folder pair; a use whose path matches the file text exactly
 * changes the process's folder and clears the pair, so it acts once.
 */
#include "platform/core/current_folder.h"

#include <unistd.h>

namespace platform {
namespace {
struct PendingFolder {
    std::string file, folder;
};
PendingFolder& Pending() {
    static PendingFolder pending;
    return pending;
}
} // namespace

void ExpectFileUse(const std::string& file, const std::string& folder) {
    Pending() = {file, folder};
}

void FileUsed(const std::string& path) {
    PendingFolder& pending = Pending();
    if (pending.file.empty() || path != pending.file)
        return;
    (void)!chdir(pending.folder.c_str());
    pending = {};
}

} // namespace platform
