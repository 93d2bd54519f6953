/*
 * Turns a drive number into a device path and reads 512-byte sectors from it, and reports how much
 * the kernel has read from that device. Reads go to the installed replacement reader if there is
 * one, otherwise to the real path, which looks the letter up in a freshly built drive table. That
 * table combines the kernel's mount list, sysfs device names and environment overrides, so a mount
 * made between two reads can change what a letter means. The replacement pointer is the only state
 * kept between calls.
 */
#include "platform/sector_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace platform {
namespace {

SectorReader* g_reader = nullptr;

// Mount points in mountinfo escape blanks and the like as \ooo.
std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Three characters must follow the backslash: "\040" is read as octal 40, which is 32, a
        // blank. Anything shorter is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size() &&
            std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            out += char(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The link's last path component is the device name, so a target ending in "block/vda/vda1" gives
// "/dev/vda1". A number without a link, as tmpfs has, gives an empty string.
std::string SysfsDeviceName(const std::string& majorMinor) {
    char target[PATH_MAX];
    const std::string link = "/sys/dev/block/" + majorMinor;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating zero, so the length has to come from its result.
    const std::string path(target, std::size_t(n));
    return "/dev/" + path.substr(path.find_last_of('/') + 1);
}

std::map<char, std::string> DriveOverrides() {
    std::map<char, std::string> overrides;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string name = std::string("KINETRA_DRIVE_") + letter;
        // A variable set to an empty value counts as unset and leaves the letter's usual mapping
        // alone.
        if (const char* value = std::getenv(name.c_str()); value && *value)
            overrides[letter] = value;
    }
    return overrides;
}

// One pread may deliver less than asked, so it continues from what has arrived. End of file before
// the last byte is a failure, though the buffer's start is already overwritten.
bool ReadFully(int fd, char* buffer, std::size_t bytes, off_t offset) {
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = pread(fd, buffer + done, bytes - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool RealRead(int drive, int count, int first, void* buffer, std::size_t capacity) {
    if (drive < 0 || drive > 25 || count < 0 || first < 0)
        return false;
    const std::size_t bytes = std::size_t(count) * kSectorBytes;
    if (bytes > capacity)
        return false;
    const auto drives = CurrentDrives();
    const auto it = drives.find(char('A' + drive));
    if (it == drives.end())
        return false;
    // Points into `drives`, which must therefore live until the second open below.
    const char* path = it->second.device.c_str();
    // Widened before multiplying: sector 4194304 starts at byte 2147483648, which no longer fits a
    // 32-bit int.
    const off_t offset = off_t(first) * kSectorBytes;

    // Read-only, always: nothing here can ever write a disk.
    int fd = open(path, O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd >= 0) {
        const bool ok = ReadFully(fd, static_cast<char*>(buffer), bytes, offset);
        // Saved before close, which may set errno itself.
        const int error = errno;
        close(fd);
        // EINVAL: the device's logical blocks are larger than 512 bytes, so the offset or
        // length is not aligned for direct reads; read through the cache below instead.
        if (ok || error != EINVAL)
            return ok;
    }
    // No direct I/O here (tmpfs, some filesystems): a buffered read, after which the range is
    // dropped from the page cache so that the next run reads the medium again.
    fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ReadFully(fd, static_cast<char*>(buffer), bytes, offset);
    posix_fadvise(fd, offset, off_t(bytes), POSIX_FADV_DONTNEED);
    close(fd);
    return ok;
}

} // namespace

// The reader must outlive its installation, since only the pointer is kept.
void SetSectorReader(SectorReader* reader) {
    g_reader = reader;
}

// A replacement gets the arguments unchecked; the range and capacity tests belong to the real
// read.
bool ReadAbsoluteSectors(int drive, int count, int first, void* buffer, std::size_t capacity) {
    if (g_reader)
        return g_reader->Read(drive, count, first, buffer, capacity);
    return RealRead(drive, count, first, buffer, capacity);
}

std::map<char, DriveInfo> MapDrives(const std::string& mountinfo, DeviceNameOf deviceName,
                                    const std::map<char, std::string>& overrides) {
    struct Mount {
        std::string point, device;
    };
    std::vector<Mount> mounts;
    std::string rootDevice;
    std::istringstream lines(mountinfo);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, majorMinor, root, point;
        if (!(fields >> id >> parent >> majorMinor >> root >> point))
            continue;
        const std::string device = deviceName(majorMinor);
        if (device.empty())
            continue;
        point = Unescape(point);
        if (point == "/")
            rootDevice = device;
        mounts.push_back({point, device});
    }
    // Letters follow this order, not the order of mounting; points compare byte by byte.
    std::sort(mounts.begin(), mounts.end(),
              [](const Mount& a, const Mount& b) { return a.point < b.point; });

    std::map<char, DriveInfo> drives;
    drives['A'] = {"/dev/fd0", ""};
    drives['B'] = {"/dev/fd1", ""};
    std::set<std::string> seen;
    if (!rootDevice.empty()) {
        drives['C'] = {rootDevice, "/"};
        // Marked as seen so that a second mount of the root device gets no further letter.
        seen.insert(rootDevice);
    }
    char next = 'D';
    for (const Mount& m : mounts) {
        if (next > 'Z')
            break;
        // A device mounted at several points keeps one letter, with the point that sorts first.
        if (!seen.insert(m.device).second)
            continue;
        drives[next++] = {m.device, m.point};
    }
    // Applied last, so an override replaces its letter without shifting the others: with D: and E:
    // mounted, overriding D: leaves E: as it was.
    for (const auto& [letter, path] : overrides)
        drives[letter] = {path, ""};
    return drives;
}

// If the mount table can't be read, the text is empty and just A:, B: and the overrides remain.
std::map<char, DriveInfo> CurrentDrives() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return MapDrives(text.str(), &SysfsDeviceName, DriveOverrides());
}

std::string DescribeDrives(const std::map<char, DriveInfo>& drives) {
    std::string out;
    for (const auto& [letter, info] : drives) {
        if (!out.empty())
            out += '\n';
        out += letter;
        out += ": " + info.device;
        if (!info.mountPoint.empty())
            out += " (" + info.mountPoint + ")";
    }
    return out;
}

} // namespace platform

namespace platform {

long long DeviceSectorsRead(int drive) {
    const auto drives = CurrentDrives();
    const auto it = drives.find(char('A' + drive));
    if (it == drives.end())
        return -1;
    struct stat st {};
    // An image file set as an override ends here, having no kernel counters.
    if (stat(it->second.device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return -1;
    // st_rdev is the device the node stands for; st_dev would be the filesystem holding the node.
    const std::string dev = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                            std::to_string(minor(st.st_rdev)) + "/stat";
    std::ifstream in(dev);
    long long readIos, readMerges, sectors;
    // Sectors read is the third number, so the two before it are read only to get past them.
    if (!(in >> readIos >> readMerges >> sectors))
        return -1;
    return sectors;
}

} // namespace platform
