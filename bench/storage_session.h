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
    double seconds = 1; // each profile's measured window
    int threads = 1;    // each with its own queue
    // Before each profile on a drive, its name and the device (to show how far it is).
    std::function<void(const std::string& profile, const std::string& device)> starting;
};

// Each profile on the drive (reads), or on the test file (writes, then reads), each after a
// warm-up of a quarter of its window (at most half a second) that is not counted. Stops at the
// next profile when asked to (platform::Interrupted()).
StorageRun MeasureStorage(const StorageRequest& request);

// Every profile ran its whole window.
bool StorageComplete(const StorageRun& run);

} // namespace kinetra
