/*
 * Maps drive letters to Linux block devices or image files and reads sectors from them.
 * CurrentDrives builds the letter table from the mounts and the KINETRA_DRIVE_ variables;
 * ResolvedDrive looks one letter up there, probes for direct I/O and its block size, and finds the
 * counters that show what the medium delivered. ReadAbsoluteSectors uses an installed SectorReader
 * first, then the current ResolvedDrive if its number matches, and otherwise resolves the drive
 * for that one call. ResolvedDrive objects register themselves in a file-level pointer, so they
 * must be destroyed in the reverse order of their making.
 */
#include "platform/linux/sector_read.h"

#include "platform/core/cfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace platform {
namespace {

// While set, it takes over the reads of ReadAbsoluteSectors for all drive numbers. It is not owned
// here: whoever installs a reader keeps it alive until it is replaced.
SectorReader* g_reader = nullptr;
const ResolvedDrive* g_resolved = nullptr; // the innermost drive resolved for a measurement

// The stat files of the block devices that finally hold the data of block device `dev`: a
// loop device's reads go to its backing file's device (or to the page cache, which is why
// the loop device's own count would not do), device mapper and md devices read their slaves.
// Empty when that cannot be told (a backing file in memory, a chain too deep).
std::vector<std::string> HoldingStatFiles(dev_t dev, int depth = 0) {
    if (depth > 8)
        return {};
    const std::string sys =
        "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::string backing = FirstLine(sys + "/loop/backing_file");
    if (!backing.empty()) {
        struct stat st {};
        if (stat(backing.c_str(), &st) != 0 || major(st.st_dev) == 0)
            return {}; // gone, or on a filesystem without a block device (tmpfs)
        return HoldingStatFiles(st.st_dev, depth + 1);
    }
    std::vector<std::string> files;
    if (DIR* slaves = opendir((sys + "/slaves").c_str())) {
        while (const dirent* e = readdir(slaves)) {
            if (e->d_name[0] == '.')
                continue;
            unsigned ma = 0, mi = 0;
            const std::string number = FirstLine(sys + "/slaves/" + e->d_name + "/dev");
            if (std::sscanf(number.c_str(), "%u:%u", &ma, &mi) != 2) {
                files.clear();
                break;
            }
            // Each slave is followed to its own end, so a mapped volume over an md array of two
            // disks yields the stat files of both disks.
            const auto more = HoldingStatFiles(makedev(ma, mi), depth + 1);
            if (more.empty()) {
                files.clear();
                break;
            }
            files.insert(files.end(), more.begin(), more.end());
        }
        closedir(slaves);
        if (!files.empty())
            return files;
    }
    return {sys + "/stat"};
}

// The alignment direct reads of the regular file open as `fd` need, 0 when the filesystem
// has no direct I/O, or -1 when the kernel does not say.
long long FileDirectAlignment(int fd) {
    struct statx sx {};
    // The kernel sets the mask bit only when it filled the field in, so an older kernel or a
    // filesystem that does not report it gives -1, not a false 0.
    if (statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) != 0 || !(sx.stx_mask & STATX_DIOALIGN))
        return -1;
    return sx.stx_dio_offset_align;
}

// Mount points in mountinfo escape blanks and the like as \ooo.
std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Needs three characters after the backslash, and the first must be a digit.
        // "/mnt/My\040Disk" becomes "/mnt/My Disk", since octal 040 is 32, a blank; anything else
        // is copied as it stands.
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

// Takes the last part of the sysfs link as the name: a target ending in "block/sda/sda1" gives
// "/dev/sda1". Mounts without a block device have no such link and give an empty name, by which
// MapDrives skips them.
std::string SysfsDeviceName(const std::string& majorMinor) {
    char target[PATH_MAX];
    const std::string link = "/sys/dev/block/" + majorMinor;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    // readlink does not end the text with a zero, so the length it returned has to bound the
    // string.
    const std::string path(target, std::size_t(n));
    return "/dev/" + path.substr(path.find_last_of('/') + 1);
}

std::map<char, std::string> DriveOverrides() {
    std::map<char, std::string> overrides;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string name = std::string("KINETRA_DRIVE_") + letter;
        // A variable that is set but empty counts as unset and leaves the letter's usual mapping
        // alone.
        if (const char* value = std::getenv(name.c_str()); value && *value)
            overrides[letter] = value;
    }
    return overrides;
}

// Goes on after short reads until all bytes are there. An end of file gives false as an error
// does, but pread sets no errno for it, which is how Read tells the two apart.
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

} // namespace

// Returns the reader that was installed before, so that a caller can put it back; nullptr turns
// the redirection off.
SectorReader* SetSectorReader(SectorReader* reader) {
    return std::exchange(g_reader, reader);
}

// Widens the wanted bytes to whole blocks, as direct reads demand. For bytes 5120 to 5632 and a
// block of 4096, start is 4096 and stop 8192: one block is read and the wanted data begin 1024
// bytes into it. The products are made in long long because a sector number times the sector size
// can overflow an int.
CoveringRange CoveringRangeOf(int count, int first, std::size_t block) {
    const long long offset = (long long)first * kSectorBytes;
    const long long end = offset + (long long)count * kSectorBytes;
    const long long b = (long long)block;
    const long long start = offset / b * b;
    const long long stop = (end + b - 1) / b * b;
    return {start, std::size_t(stop - start), std::size_t(offset - start)};
}

// Becomes the current drive even when resolving fails: m_path then stays empty, so Read refuses at
// once, and m_failure holds the reason. The former current drive is kept in m_previous for the
// destructor.
ResolvedDrive::ResolvedDrive(int drive) : m_drive(drive), m_previous(g_resolved) {
    g_resolved = this;
    if (drive < 0 || drive > 25) {
        m_failure = "no such drive letter";
        return;
    }
    const auto drives = CurrentDrives();
    const auto it = drives.find(char('A' + drive));
    if (it == drives.end()) {
        m_failure = std::string("no drive is mapped to ") + char('A' + drive) +
                    ": (KINETRA_DRIVE_" + char('A' + drive) + " names one)";
        return;
    }
    const std::string& path = it->second.device;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        m_failure = path + ": " + DriveErrorText(errno);
        return;
    }
    // Only a block device or an image file is a drive: opening a FIFO would wait for a writer.
    if (!(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
        m_failure = path + ": neither a block device nor an image file";
        return;
    }
    m_path = path;
    m_direct = true;
    // This descriptor only probes and is closed again; Read opens its own. An error other than
    // EINVAL, such as a missing permission, is not reported here but comes up again at the open in
    // Read.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd >= 0) {
        if (S_ISBLK(st.st_mode)) {
            int logical = 0;
            // A disk with logical blocks larger than kSectorBytes refuses smaller direct reads, so
            // Read has to widen its range to this size.
            if (ioctl(fd, BLKSSZGET, &logical) == 0 && logical > kSectorBytes)
                m_block = std::size_t(logical);
        } else if (const long long align = FileDirectAlignment(fd); align == 0) {
            // 0 means no direct I/O for this file. The -1 of a kernel that does not say matches
            // neither branch, so direct reads with the default block are kept.
            m_direct = false;
        } else if (align > kSectorBytes) {
            m_block = std::size_t(align);
        }
        close(fd);
    } else if (errno == EINVAL) {
        // No direct I/O on this filesystem (tmpfs): buffered reads, each dropped from the page
        // cache afterwards so that the next run reads the medium again.
        m_direct = false;
    }
    // An image file gets no stat files, so SectorsRead gives -1 for it.
    if (S_ISBLK(st.st_mode)) {
        m_statFiles = HoldingStatFiles(st.st_rdev);
        // A loop device over a file: its reads go through that file, from the page cache
        // where they find its pages there. The disk's counters would count the reads of every
        // other program of that disk too.
        const std::string sys = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                                std::to_string(minor(st.st_rdev)) + "/loop/";
        const std::string backing = FirstLine(sys + "backing_file");
        if (!m_statFiles.empty() && !backing.empty() && backing.front() == '/') {
            m_loopFile = backing;
            m_loopOffset = std::atoll(FirstLine(sys + "offset").c_str());
            m_loopDirect = FirstLine(sys + "dio") == "1";
        }
    }
}

// The share, 0 to 1, of the range's pages that already lie in the page cache, or -1 when it cannot
// be told or the drive is not a loop device over a file. A loop device doing direct I/O passes the
// cache by, hence 0.
double ResolvedDrive::CachedShare(long long offset, long long bytes) const {
    if (m_loopFile.empty() || offset < 0 || bytes <= 0)
        return -1;
    if (m_loopDirect)
        return 0;
    // O_NONBLOCK keeps the open from waiting if the path now names a FIFO; fstat then checks the
    // file really opened, not whatever the path may name later.
    const int fd = open(m_loopFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // The file's pages the range covers, mapped but never touched: the kernel says which are
    // in memory (mincore), and nothing is read.
    const long long page = sysconf(_SC_PAGESIZE);
    // mmap takes only offsets that are multiples of the page size. With 4096-byte pages, a loop
    // offset of 1048576 and 4096 bytes wanted at 6000, start is 1052672 and end 1058672: 6000
    // bytes, so two pages are asked about, and one of them in memory gives 0.5.
    const long long start = (m_loopOffset + offset) / page * page;
    // Cut at the end of the file, since pages past it hold no data; a range wholly beyond it
    // leaves the share at -1.
    const long long end = std::min<long long>(m_loopOffset + offset + bytes, st.st_size);
    double share = -1;
    if (end > start) {
        const std::size_t length = std::size_t(end - start);
        void* map = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, off_t(start));
        if (map != MAP_FAILED) {
            std::vector<unsigned char> resident((length + std::size_t(page) - 1) /
                                                std::size_t(page));
            // Only the lowest bit of each byte has a defined meaning, so the count masks the
            // others off.
            if (mincore(map, length, resident.data()) == 0)
                share = double(std::count_if(resident.begin(), resident.end(),
                                             [](unsigned char r) { return r & 1; })) /
                        double(resident.size());
            munmap(map, length);
        }
    }
    close(fd);
    return share;
}

ResolvedDrive::~ResolvedDrive() {
    // Gives the place back to the drive that was current before, which makes nested measurements
    // work.
    g_resolved = m_previous;
}

// Reads the counters of the device itself, unlike SectorsRead, which follows loop and mapped
// devices down to what holds their data. The fields are assigned only after all eleven columns
// were read, so a failure returns the defaults and no half-filled result.
BlockCounters OwnBlockCounters(const std::string& path) {
    BlockCounters counters;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return counters;
    std::ifstream in("/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                     std::to_string(minor(st.st_rdev)) + "/stat");
    long long field[11];
    for (long long& f : field)
        if (!(in >> f))
            return counters;
    // Column 3 of the kernel's block stat file is sectors read; column 11 is the time requests
    // spent in the queue, in milliseconds, summed over the requests.
    counters.sectorsRead = field[2];
    counters.inFlightMs = field[10];
    return counters;
}

// A running total since the devices appeared, so a caller has to compare two readings. One
// unreadable file makes the whole answer -1, because a partial sum would look like fewer reads.
long long ResolvedDrive::SectorsRead() const {
    if (m_statFiles.empty())
        return -1;
    long long total = 0;
    for (const std::string& file : m_statFiles) {
        std::ifstream in(file);
        long long readIos, readMerges, sectors;
        if (!(in >> readIos >> readMerges >> sectors))
            return -1;
        total += sectors;
    }
    return total;
}

// The buffer receives the whole covering range, so `capacity` must hold that and not just `count`
// sectors, and the first wanted sector lies at the offset CoveringRangeOf gives last. For direct
// reads the buffer's address must be aligned as well. Refused arguments return false without
// changing m_failure.
bool ResolvedDrive::Read(int count, int first, void* buffer, std::size_t capacity) const {
    if (m_path.empty() || count < 0 || first < 0)
        return false;
    const CoveringRange range = CoveringRangeOf(count, first, m_direct ? m_block : kSectorBytes);
    if (range.bytes > capacity)
        return false;
    // Read-only, always: nothing here can ever write a disk.
    const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC | (m_direct ? O_DIRECT : 0));
    if (fd < 0) {
        m_failure = m_path + ": " + DriveErrorText(errno);
        return false;
    }
    errno = 0; // a read that ends early sets none
    const bool ok = ReadFully(fd, static_cast<char*>(buffer), range.bytes, off_t(range.offset));
    if (!ok)
        m_failure = m_path + ": " +
                    (errno ? DriveErrorText(errno) : std::string("the read ends past the medium"));
    if (!m_direct)
        posix_fadvise(fd, off_t(range.offset), off_t(range.bytes), POSIX_FADV_DONTNEED);
    close(fd);
    return ok;
}

std::string DriveErrorText(int error) {
    switch (error) {
    case EACCES:
        return "permission denied: run as root or as a member of the disk group";
    case EPERM:
        return "operation not permitted";
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return "no such device";
    case ENOMEDIUM:
        return "no medium in the drive";
    case EIO:
        return "input/output error";
    default:
        return std::strerror(error);
    }
}

// Gives an entry for each drive, also for those that cannot be used; `why` then holds the reason.
// The sizes keep their defaults where the system does not tell them.
std::vector<DriveDetails> DetailsOf(const std::map<char, DriveInfo>& drives) {
    std::vector<DriveDetails> out;
    for (const auto& [letter, info] : drives) {
        DriveDetails d;
        d.letter = letter;
        d.info = info;
        struct stat st {};
        if (stat(info.device.c_str(), &st) != 0) {
            d.why = DriveErrorText(errno);
        } else if (!(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
            d.why = "neither a block device nor an image file";
        } else {
            // stat knows the size of an image file, but gives 0 for a block device, whose size has
            // to come from the ioctl on an open descriptor.
            if (S_ISREG(st.st_mode))
                d.bytes = st.st_size;
            const int fd = open(info.device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) {
                d.why = DriveErrorText(errno);
            } else {
                // Says that the open succeeded; no sector is read to find out.
                d.readable = true;
                unsigned long long size = 0;
                int logical = 0;
                if (S_ISBLK(st.st_mode) && ioctl(fd, BLKGETSIZE64, &size) == 0)
                    d.bytes = (long long)size;
                if (S_ISBLK(st.st_mode) && ioctl(fd, BLKSSZGET, &logical) == 0)
                    d.logicalSector = logical;
                close(fd);
            }
        }
        out.push_back(d);
    }
    return out;
}

bool ReadAbsoluteSectors(int drive, int count, int first, void* buffer, std::size_t capacity) {
    if (g_reader)
        return g_reader->Read(drive, count, first, buffer, capacity);
    // Looks at the innermost resolved drive alone. A read of another letter falls through to the
    // slower way below, even if an outer ResolvedDrive holds that letter.
    if (g_resolved && g_resolved->Drive() == drive)
        return g_resolved->Read(count, first, buffer, capacity);
    // Repeats the whole resolving, mount table included, for each call, and its failure text goes
    // with it. Code that reads repeatedly or wants the reason should keep a ResolvedDrive.
    const ResolvedDrive once(drive);
    return once.Read(count, first, buffer, capacity);
}

// Works from its arguments alone. With / on sda2, /boot on sda1 and /home on sda3 it gives C:
// sda2, D: sda1 and E: sda3; A: and B: are there whether or not floppy drives exist.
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
    // Sorting by mount point makes the letters independent of the order in which things were
    // mounted, though a new mount can still shift those after it.
    std::sort(mounts.begin(), mounts.end(),
              [](const Mount& a, const Mount& b) { return a.point < b.point; });

    std::map<char, DriveInfo> drives;
    drives['A'] = {"/dev/fd0", ""};
    drives['B'] = {"/dev/fd1", ""};
    std::set<std::string> seen;
    if (!rootDevice.empty()) {
        drives['C'] = {rootDevice, "/"};
        seen.insert(rootDevice);
    }
    char next = 'D';
    for (const Mount& m : mounts) {
        if (next > 'Z')
            break;
        // A device mounted at several places, bind mounts included, keeps the one letter it got
        // first; the root device is already in the set and stays C.
        if (!seen.insert(m.device).second)
            continue;
        drives[next++] = {m.device, m.point};
    }
    // Applied last, so an override replaces what the mounts gave, C included, and can name letters
    // that had no drive. Its mount point is left empty.
    for (const auto& [letter, path] : overrides)
        drives[letter] = {path, ""};
    return drives;
}

std::map<char, DriveInfo> CurrentDrives() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    // If mountinfo cannot be read the text is empty, and the result is A, B and the overrides.
    return MapDrives(text.str(), &SysfsDeviceName, DriveOverrides());
}

// One line per drive in letter order, such as "C: /dev/sda2 (/)", with line breaks between the
// lines and none at the end.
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
