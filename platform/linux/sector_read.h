// Absolute, read-only sector reads of a drive named by its number (0 = A: ... 25 = Z:).
//
// A drive letter names a volume. KINETRA_DRIVE_<LETTER> (a block device or an image file)
// maps a letter explicitly and always wins. Otherwise C: is the block device holding the
// root filesystem, A: and B: are /dev/fd0 and /dev/fd1, and D: onwards are the block devices
// of the other mounted filesystems, in the order of their mount points.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace platform {

constexpr int kSectorBytes = 512;

// Reads `count` sectors of 512 bytes at byte offset 512 * `first` into `buffer`, which holds
// `capacity` bytes and is aligned to 4096. True only when every byte arrived. Opens the device
// read-only for this one read, bypassing the page cache, and closes it again. Never reads past
// the buffer.
//
// Direct reads must cover whole logical blocks: on a device whose blocks are larger than 512
// bytes the read covers the blocks that hold the asked bytes, so they arrive at
// buffer + ReadShift(first, ...) and the buffer must hold the whole covering range (at most
// two blocks more than asked).
bool ReadAbsoluteSectors(int drive, int count, int first, void* buffer, std::size_t capacity);

// The byte range a read of `count` sectors from `first` covers in blocks of `block` bytes.
struct CoveringRange {
    long long offset;  // where the read starts on the device
    std::size_t bytes; // how much it reads
    std::size_t shift; // where the asked bytes start in the buffer
};
CoveringRange CoveringRangeOf(int count, int first, std::size_t block);

// A drive resolved once, before a measurement: which file it reads and how (direct or
// through the page cache, in blocks of what size). While the object lives, reads of this
// drive through ReadAbsoluteSectors look nothing up: they open, read and close.
class ResolvedDrive {
public:
    explicit ResolvedDrive(int drive);
    ~ResolvedDrive();
    ResolvedDrive(const ResolvedDrive&) = delete;
    ResolvedDrive& operator=(const ResolvedDrive&) = delete;

    bool Mapped() const { return !m_path.empty(); } // a file or block device to read
    bool Direct() const { return m_direct; }        // reads bypass the page cache
    std::size_t BlockBytes() const { return m_block; }
    // Sectors of 512 bytes the kernel has read since boot from the block devices that finally
    // hold this drive's data (through loop devices, device mapper and md), or -1 when that is
    // not known (an image file, a loop device over a file in memory).
    long long SectorsRead() const;
    // Of a loop device over a file: the share (0 to 1) of the `bytes` from `offset` of the
    // drive that a read now finds in the page cache, not on a device; asked before the reads,
    // it says where they come from whatever else reads the same disk meanwhile. 0 where the
    // loop device reads its file directly (a direct read never comes from the page cache);
    // -1 for any other drive, or where it cannot be told.
    double CachedShare(long long offset, long long bytes) const;

    bool Read(int count, int first, void* buffer, std::size_t capacity) const;
    int Drive() const { return m_drive; }
    // Why the drive could not be resolved or its last read failed, in words a user can act
    // on; empty while nothing failed.
    std::string Failure() const { return m_failure; }

private:
    int m_drive;
    std::string m_path;
    bool m_direct = false;
    std::size_t m_block = 512;
    std::vector<std::string> m_statFiles; // /sys/.../stat of each device holding the data
    std::string m_loopFile;               // a loop device's backing file, on a block device
    long long m_loopOffset = 0;           // where the loop device starts in it
    bool m_loopDirect = false;            // the loop device reads it with direct I/O
    const ResolvedDrive* m_previous;
    mutable std::string m_failure;
};

// A block device's own counters since boot (/sys/dev/block/M:m/stat): the sectors of 512
// bytes read, and the milliseconds its requests spent in flight, summed over them (its
// "time_in_queue"); -1 each when `path` is no block device or the kernel does not say.
struct BlockCounters {
    long long sectorsRead = -1;
    long long inFlightMs = -1;
};
BlockCounters OwnBlockCounters(const std::string& path);

// What a failure's errno means for a user who wants the Disk test to read a drive.
std::string DriveErrorText(int error);

// For tests: a replacement for the reads above (nullptr restores the real ones). Not owned.
class SectorReader {
public:
    virtual ~SectorReader() = default;
    virtual bool Read(int drive, int count, int first, void* buffer, std::size_t capacity) = 0;
};
// Installs a replacement reader (nullptr: the real one); returns the one before. Not owned.
SectorReader* SetSectorReader(SectorReader* reader);

struct DriveInfo {
    std::string device;     // path read
    std::string mountPoint; // where it is mounted, or empty
};

// The drives as mapped now: letter ('A' to 'Z') to what it reads.
std::map<char, DriveInfo> CurrentDrives();

// The mapping from a mount table (/proc/self/mountinfo text), the device name of a
// "major:minor" number (empty when it is no block device), and the KINETRA_DRIVE_<L> values.
using DeviceNameOf = std::string (*)(const std::string& majorMinor);
std::map<char, DriveInfo> MapDrives(const std::string& mountinfo, DeviceNameOf deviceName,
                                    const std::map<char, std::string>& overrides);

// A mapped drive as it is now: what it reads, how large it is and whether it can be read.
struct DriveDetails {
    char letter = 0;
    DriveInfo info;
    long long bytes = -1;  // its size, -1 when unknown
    int logicalSector = 0; // a block device's logical sector size, 0 for an image file
    bool readable = false; // it opens for reading now
    std::string why;       // why not, when it does not
};
std::vector<DriveDetails> DetailsOf(const std::map<char, DriveInfo>& drives);

// A line per mapped drive, "C: /dev/vda (/)", for the drive field's tool tip.
std::string DescribeDrives(const std::map<char, DriveInfo>& drives);

} // namespace platform
