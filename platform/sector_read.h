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

namespace platform {

constexpr int kSectorBytes = 512;

// Reads `count` sectors of 512 bytes at byte offset 512 * `first` into `buffer`, which holds
// `capacity` bytes. True only when every byte arrived. Opens the device read-only for this one
// read, bypassing the page cache, and closes it again. Never reads past the buffer.
bool ReadAbsoluteSectors(int drive, int count, int first, void* buffer, std::size_t capacity);

// For tests: a replacement for the reads above (nullptr restores the real ones). Not owned.
class SectorReader {
public:
    virtual ~SectorReader() = default;
    virtual bool Read(int drive, int count, int first, void* buffer, std::size_t capacity) = 0;
};
void SetSectorReader(SectorReader* reader);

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

// A line per mapped drive, "C: /dev/vda (/)", for the drive field's tool tip.
std::string DescribeDrives(const std::map<char, DriveInfo>& drives);

} // namespace platform

namespace platform {
// Sectors of 512 bytes the kernel has read from the block device behind drive `drive` since
// boot (/sys/block/<dev>/stat, or its partition's), or -1 when the drive is no block device.
long long DeviceSectorsRead(int drive);
} // namespace platform
