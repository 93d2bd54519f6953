// The storage test as a run makes it: the drive opened read-only with direct I/O (or a test
// file of its own made), checked, and each profile measured on it in turn. What could not be
// done is in the result, never said here: the run's `message`, or a profile's `failure`.
#pragma once

#include "bench/storage.h"

#include <functional>
#include <string>

namespace kinetra {

struct StorageRequest {
    char drive = 'C';   // the drive letter read, unless `folder` is named
    std::string folder; // a test file of `fileBytes` there, written and read
    long long fileBytes = 0;
    double seconds = 1; // each window's measured time
    int windows = 1;    // of each profile, taken in turns: a window of each, then the next
    int threads = 1;    // each with its own queue, for the profiles that do not say theirs
    const StoragePreset* preset = &StoragePresets().front();
    // Before each window, the profile's name, the window's number (from 1) and the device, to
    // show how far it is.
    std::function<void(const std::string& profile, int window, const std::string& device)> starting;
    // After each window, the run so far (the profiles with a window measured), so that a
    // process killed later keeps what it measured.
    std::function<void(const StorageRun&)> measured;
};

// The preset's profiles on the drive (those that only read), or on the test file (each one
// writes, then reads; a mixed one does both at once), `windows` times in turns, so that a
// profile's windows see the device in different states; each window after a warm-up of a
// quarter of it (at most half a second) that is not counted. Stops at the next window when
// asked to (platform::Interrupted()), keeping the windows that ended.
StorageRun MeasureStorage(const StorageRequest& request);

// Every profile ran its whole window.
bool StorageComplete(const StorageRun& run);

} // namespace kinetra
