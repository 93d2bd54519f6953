#include "bench/storage_session.h"

#include "platform/linux/interrupt.h"
#include "platform/linux/io_engine.h"
#include "platform/linux/memory_facts.h"
#include "platform/linux/sector_read.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

namespace kinetra {

namespace {

// One step of the turns: a profile in one direction (a mixed profile's is its own).
struct Step {
    const StorageProfile* profile;
    bool write;
};

// Each step's windows, in turns: a window of each step, then the next window of each. What a
// step measured is its entry in `run.profiles`; stops at the next window when asked to.
void TakeTurns(StorageRun& run, const StorageRequest& request, const std::vector<Step>& steps,
               int fd, std::size_t alignment, double warmup, const DriveCounters& counters) {
    run.profiles.assign(steps.size(), StorageFigures{});
    // A profile whose buffers the memory this process may still take cannot hold is not run:
    // the kernel would kill the process for it, and every profile's figures with it.
    const platform::MemoryRoom room = platform::ProbeMemoryRoom();
    std::vector<bool> fits(steps.size(), true);
    for (std::size_t i = 0; i < steps.size() && room.bytes > 0; ++i) {
        const StorageProfile& profile = *steps[i].profile;
        const int threads = profile.threads > 0 ? profile.threads : request.threads;
        const std::size_t needs = StorageBuffersBytes(profile, threads);
        if (needs + kStorageMemoryMargin <= room.bytes)
            continue;
        fits[i] = false;
        StorageFigures& f = run.profiles[i];
        f.profile = StorageProfileName(profile, threads);
        f.direction = profile.Mixed() ? "mixed" : steps[i].write ? "write" : "read";
        f.threads = threads;
        f.failure =
            "not run: its buffers need " + std::to_string((needs + kStorageMemoryMargin) >> 20) +
            " MiB, more than the " + std::to_string(room.bytes >> 20) + " MiB " +
            (room.cgroupLimit > 0 ? "its cgroup's memory limit of " +
                                        std::to_string(room.cgroupLimit >> 20) + " MiB leaves"
                                  : std::string("of memory that is free"));
    }
    int taken = 0;
    for (int w = 0; w < request.windows; ++w)
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (!fits[i])
                continue;
            if (platform::Interrupted()) {
                run.message = platform::InterruptedWords() + " after " + std::to_string(taken) +
                              " of " + std::to_string(request.windows * int(steps.size())) +
                              " windows";
                std::erase_if(run.profiles,
                              [](const StorageFigures& f) { return f.profile.empty(); });
                return;
            }
            const StorageProfile& profile = *steps[i].profile;
            const int threads = profile.threads > 0 ? profile.threads : request.threads;
            if (request.starting)
                request.starting(StorageProfileName(profile, threads), w + 1, run.device);
            AddWindow(run.profiles[i],
                      RunStorageProfile(fd, run.deviceBytes, alignment, profile, request.seconds,
                                        warmup, run.engine, counters, steps[i].write, threads));
            ++taken;
            if (request.measured) {
                StorageRun sofar = run;
                std::erase_if(sofar.profiles,
                              [](const StorageFigures& f) { return f.profile.empty(); });
                sofar.ran = true;
                request.measured(sofar);
            }
        }
}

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
    std::vector<Step> steps;
    for (const StorageProfile& profile : request.preset->profiles)
        if (profile.Mixed())
            steps.push_back({&profile, false});
        else
            steps.insert(steps.end(), {{&profile, true}, {&profile, false}});
    TakeTurns(run, request, steps, fd, 4096, warmup, {});
    platform::CloseDrive(fd);
    run.ran = !run.profiles.empty();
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
    // The profiles that only read, each its I/O's size at least once.
    std::vector<Step> steps;
    std::size_t largest = 0;
    for (const StorageProfile& profile : request.preset->profiles)
        if (!profile.Mixed()) {
            steps.push_back({&profile, false});
            largest = std::max(largest, profile.bytes);
        }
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
    TakeTurns(run, request, steps, fd, alignment, warmup, counters);
    platform::CloseDrive(fd);
    run.ran = !run.profiles.empty();
    return run;
}

} // namespace

StorageRun MeasureStorage(const StorageRequest& request) {
    StorageRun run;
    if (platform::Interrupted()) {
        if (request.folder.empty())
            run.drive = std::string(1, request.drive) + ":";
        run.secondsEach = request.seconds;
        run.message = platform::InterruptedWords() + " before it started";
    } else {
        const double warmup = std::min(0.5, request.seconds / 4);
        run = request.folder.empty() ? OnDrive(request, warmup) : OnTestFile(request, warmup);
    }
    run.windows = request.windows;
    run.preset = request.preset->name;
    return run;
}

bool StorageComplete(const StorageRun& run) {
    if (!run.ran || !run.message.empty())
        return false;
    return std::none_of(run.profiles.begin(), run.profiles.end(),
                        [](const StorageFigures& f) { return !f.failure.empty(); });
}

} // namespace kinetra
