#include "bench/storage_session.h"

#include "platform/linux/interrupt.h"
#include "platform/linux/io_engine.h"
#include "platform/linux/sector_read.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <utility>

namespace kinetra {

namespace {

// Each profile in both directions on a test file of its own, of no name: it goes with the
// program however that ends.
StorageRun OnTestFile(const StorageRequest& request, double warmup) {
    StorageRun run;
    run.secondsEach = request.seconds;
    std::string why;
    bool inMemory = false;
    const int fd = platform::MakeTestFile(request.folder, request.fileBytes, why, inMemory);
    if (fd < 0) {
        run.message = why;
        return run;
    }
    if (inMemory)
        run.note = request.folder +
                   " keeps its files in memory (tmpfs): the figures are of memory, not of a disk";
    run.testFile = true;
    run.device =
        request.folder + " (a test file of " + std::to_string(request.fileBytes >> 20) + " MiB)";
    run.deviceBytes = request.fileBytes;
    for (const StorageProfile& profile : kStorageProfiles)
        for (const bool write : {true, false}) {
            if (platform::Interrupted())
                break;
            run.profiles.push_back(RunStorageProfile(fd, run.deviceBytes, 4096, profile,
                                                     request.seconds, warmup, run.engine, {}, write,
                                                     request.threads));
        }
    platform::CloseDrive(fd);
    run.ran = !run.profiles.empty();
    if (run.profiles.size() < 2 * std::size(kStorageProfiles))
        run.message = platform::InterruptedWords();
    return run;
}

// Each read profile on the drive, opened read-only, past the page cache: nothing is ever
// written to a drive.
StorageRun OnDrive(const StorageRequest& request, double warmup) {
    StorageRun run;
    run.drive = std::string(1, request.drive) + ":";
    run.secondsEach = request.seconds;
    const std::map<char, platform::DriveInfo> drives = platform::CurrentDrives();
    const auto mapped = drives.find(request.drive);
    if (mapped == drives.end()) {
        run.message = "no drive is mapped to " + run.drive;
        return run;
    }
    run.device = mapped->second.device;
    const std::vector<platform::DriveDetails> details = platform::DetailsOf({*mapped});
    run.deviceBytes = details.empty() ? -1 : details.front().bytes;
    const std::size_t alignment = details.empty() || details.front().logicalSector <= 0
                                      ? 4096
                                      : std::size_t(details.front().logicalSector);
    int error = 0;
    const int fd = platform::OpenForDirectReads(run.device, error);
    if (fd < 0) {
        run.message = run.device + ": " +
                      (error == EINVAL ? "refuses direct I/O (O_DIRECT), which the storage test "
                                         "reads with: its reads would come from the page cache"
                                       : platform::DriveErrorText(error));
        return run;
    }
    // Each profile reads its I/O's size at least once.
    std::size_t largest = 0;
    for (const StorageProfile& profile : kStorageProfiles)
        largest = std::max(largest, profile.bytes);
    if (run.deviceBytes <= 0)
        run.message = run.device + ": its size is not known";
    else if (run.deviceBytes < (long long)largest)
        run.message = run.device + ": " + std::to_string(run.deviceBytes) +
                      " bytes, smaller than the storage profiles' reads of " +
                      std::to_string(largest >> 20) + " MiB";
    if (!run.message.empty()) {
        platform::CloseDrive(fd);
        return run;
    }
    // What the kernel counts of the drive: the sectors the devices under it read (where its
    // reads came from), and the drive's own time in flight (the depth it saw).
    const platform::ResolvedDrive resolved(request.drive - 'A');
    const std::string device = run.device;
    const DriveCounters counters{[&resolved] { return resolved.SectorsRead(); },
                                 [&device] {
                                     const platform::BlockCounters c =
                                         platform::OwnBlockCounters(device);
                                     return std::pair{c.sectorsRead, c.inFlightMs};
                                 }};
    for (const StorageProfile& profile : kStorageProfiles) {
        if (platform::Interrupted())
            break;
        if (request.starting)
            request.starting(StorageProfileName(profile, request.threads), run.device);
        run.profiles.push_back(RunStorageProfile(fd, run.deviceBytes, alignment, profile,
                                                 request.seconds, warmup, run.engine, counters,
                                                 false, request.threads));
    }
    platform::CloseDrive(fd);
    run.ran = !run.profiles.empty();
    if (run.profiles.size() < std::size(kStorageProfiles))
        run.message = platform::InterruptedWords() + " after " +
                      std::to_string(run.profiles.size()) + " profiles";
    return run;
}

} // namespace

StorageRun MeasureStorage(const StorageRequest& request) {
    if (platform::Interrupted()) {
        StorageRun run;
        if (request.folder.empty())
            run.drive = std::string(1, request.drive) + ":";
        run.secondsEach = request.seconds;
        run.message = platform::InterruptedWords() + " before it started";
        return run;
    }
    const double warmup = std::min(0.5, request.seconds / 4);
    return request.folder.empty() ? OnDrive(request, warmup) : OnTestFile(request, warmup);
}

bool StorageComplete(const StorageRun& run) {
    if (!run.ran || !run.message.empty())
        return false;
    return std::none_of(run.profiles.begin(), run.profiles.end(),
                        [](const StorageFigures& f) { return !f.failure.empty(); });
}

} // namespace kinetra
