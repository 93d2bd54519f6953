// Reads submitted to the kernel many at a time: io_uring (through liburing), or where the
// kernel or a sandbox refuses it, plain pread one at a time. Each completion says when its
// read started and ended on the monotonic clock, so that latencies and the number in flight
// are measured from the reads themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct IoCompletion {
    std::uint64_t tag;     // as given to Read
    long long result;      // bytes read, or -errno
    std::uint64_t startNs; // when it went to the kernel
    std::uint64_t endNs;   // when it was seen to be done
};

class IoEngine {
public:
    virtual ~IoEngine() = default;
    virtual const char* Name() const = 0; // "io_uring", "psync"
    // Queues a read of `bytes` at `offset` into `buffer` (a write from it, where `write`);
    // false when `depth` are queued or in flight already.
    virtual bool Queue(bool write, void* buffer, std::size_t bytes, long long offset,
                       std::uint64_t tag) = 0;
    bool Read(void* buffer, std::size_t bytes, long long offset, std::uint64_t tag) {
        return Queue(false, buffer, bytes, offset, tag);
    }
    // Hands the queued reads to the kernel (psync does them there and then), and may take in
    // the completions it has ready, for Reap.
    virtual void Submit() = 0;
    // Waits for at least one completion while any read is in flight, and takes up to `max`.
    virtual int Reap(IoCompletion* out, int max) = 0;
    virtual unsigned InFlight() const = 0;
};

// A drive's file opened for reads only, past the page cache (O_DIRECT); -1 with errno in
// `error` when it cannot be. Closed by CloseDrive.
int OpenForDirectReads(const std::string& path, int& error);
void CloseDrive(int fd);

// A test file of `bytes` in the folder `dir`, for reads and writes past the page cache: of no
// name (O_TMPFILE), so that it goes with the program however the program ends, its blocks
// allocated and written once before it is measured. -1 with why in `why` (words naming the
// folder) when it cannot be: no such folder, no room (checked first), no direct I/O there.
// `inMemory`: the folder's file system keeps its files in memory (tmpfs, ramfs), where direct
// I/O reaches no device.
int MakeTestFile(const std::string& dir, long long bytes, std::string& why, bool& inMemory);

// The monotonic clock, in nanoseconds.
std::uint64_t MonotonicNs();

// An engine for up to `depth` reads at once on `fd`: io_uring where the kernel allows it,
// else psync, with why io_uring was refused in `refused`; or the installed IoEngines'.
std::unique_ptr<IoEngine> OpenIoEngine(int fd, unsigned depth, std::string& refused);

// What OpenIoEngine opens instead of the system's engines, where one is installed (a test's
// scripted engine). Open may be called from several threads at once.
class IoEngines {
public:
    virtual ~IoEngines() = default;
    virtual std::unique_ptr<IoEngine> Open(int fd, unsigned depth, std::string& refused) = 0;
};
// Puts `engines` in place (nullptr: the system's) and returns the one before, for Installed.
IoEngines* InstallIoEngines(IoEngines* engines);
// The psync engine alone (for tests, and for comparing the two).
std::unique_ptr<IoEngine> OpenPsyncEngine(int fd, unsigned depth);

} // namespace platform
