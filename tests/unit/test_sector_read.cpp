/*
 * Checks how drive letters map to devices or image files, how absolute 512-byte sectors are read
 * through such a letter, and how the disk test behaves on top of both. The mapping tests work on
 * mount table text alone. The read tests build a temporary image of numbered sectors, point a
 * letter's environment variable at it, read by drive number or letter, and compare the numbers
 * that arrive. The environment, the one read buffer and the disk test's start sector outlast a
 * single test, so each test sets what it depends on. An image or loop device is declared before
 * its mapping, so the mapping is undone first.
 */
#include "bench/disk.h"
#include "fakes.h"
#include "platform/linux/sector_read.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace kinetra;

namespace {

std::string FakeDevice(const std::string& majorMinor) {
    if (majorMinor == "254:1")
        return "/dev/vda1";
    if (majorMinor == "8:17")
        return "/dev/sdb1";
    if (majorMinor == "8:33")
        return "/dev/sdc1";
    return {}; // proc, tmpfs, overlay: no block device
}

TEST(DriveMapping, FromTheMountTable) {
    // The table lists /mnt/my data before /home/again, so taking sdb1's first line instead of its
    // first path in sorted order would fail below.
    const std::string mountinfo = "21 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
                                  "22 21 0:20 / /proc rw - proc proc rw\n"
                                  "30 21 8:33 / /srv/z rw - ext4 /dev/sdc1 rw\n"
                                  "31 21 8:17 / /mnt/my\\040data rw - ext4 /dev/sdb1 rw\n"
                                  "32 21 8:17 /sub /home/again rw - ext4 /dev/sdb1 rw\n"
                                  "33 21 0:40 / /tmp rw - tmpfs tmpfs rw\n";
    const auto drives = platform::MapDrives(mountinfo, &FakeDevice, {{'E', "/tmp/image.img"}});
    // A to E. The setting for E replaces sdc1, which does not move on to F; that would make six.
    ASSERT_EQ(drives.size(), 5u);
    EXPECT_EQ(drives.at('A').device, "/dev/fd0");
    EXPECT_EQ(drives.at('B').device, "/dev/fd1");
    EXPECT_EQ(drives.at('C').device, "/dev/vda1");
    EXPECT_EQ(drives.at('C').mountPoint, "/");
    // sdb1 is mounted twice; its first mount point in order counts.
    EXPECT_EQ(drives.at('D').device, "/dev/sdb1");
    EXPECT_EQ(drives.at('D').mountPoint, "/home/again");
    EXPECT_EQ(drives.at('E').device, "/tmp/image.img"); // the setting wins over /srv/z
    // Without a mount point the parentheses go too, and no newline follows the last drive.
    EXPECT_EQ(platform::DescribeDrives({{'C', {"/dev/vda1", "/"}}, {'E', {"/x.img", ""}}}),
              "C: /dev/vda1 (/)\nE: /x.img");
}

TEST(DriveMapping, MountPointEscapesAreOctal) {
    // \040 is a blank (octal 40), \011 a tab, \134 a backslash: decimal would read them as
    // '(', a vertical tab and a different letter.
    const std::string mountinfo =
        "21 1 254:1 / / rw - ext4 /dev/vda1 rw\n"
        "31 21 8:17 / /mnt/my\\040data\\011x\\134y rw - ext4 /dev/sdb1 rw\n";
    // The doubled backslashes are C++ escapes; the parser sees a single one before the three
    // digits.
    const auto drives = platform::MapDrives(mountinfo, &FakeDevice, {});
    EXPECT_EQ(drives.at('D').mountPoint, "/mnt/my data\tx\\y");
}

TEST(DriveMapping, WithoutARootDeviceThereIsNoC) {
    // FakeDevice has no entry for 0:30 and returns an empty string, so the root mount yields no
    // device for C.
    const auto drives =
        platform::MapDrives("1 0 0:30 / / rw - overlay overlay rw\n", &FakeDevice, {});
    EXPECT_EQ(drives.count('C'), 0u);
}

// An image whose every sector holds its own number in each of its 128 words.
class ImageFile {
public:
    explicit ImageFile(int sectors) {
        // mkstemp writes the final name over the X's, so this must be a writable array, and path
        // is copied from it only afterwards.
        char name[] = "/var/tmp/kinetra-image-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        std::vector<std::uint32_t> sector(128);
        for (int s = 0; s < sectors; ++s) {
            std::fill(sector.begin(), sector.end(), std::uint32_t(s));
            // A shorter image would make later checks meaningless. This also catches a failed
            // mkstemp, as writing to descriptor -1 fails.
            if (write(fd, sector.data(), 512) != 512)
                std::abort();
        }
        close(fd);
    }
    ~ImageFile() { unlink(path.c_str()); }
    std::string path;
};

// Maps a letter to a path for the lifetime of the object. The variable is process-wide, and the
// destructor removes it without restoring an earlier value.
class MappedDrive {
public:
    MappedDrive(char letter, const std::string& path)
        : m_name(std::string("KINETRA_DRIVE_") + letter) {
        setenv(m_name.c_str(), path.c_str(), 1);
    }
    ~MappedDrive() { unsetenv(m_name.c_str()); }

private:
    std::string m_name;
};

constexpr std::size_t kCapacity = CDiskTest::kBufferBytes;

void* Buffer() {
    // Allocated at the first call and shared by the tests from then on. Old contents stay in it,
    // so check that a read succeeded before looking at its words.
    static void* buffer = HeapAlloc(kCapacity, 4096);
    return buffer;
}

std::uint32_t WordAt(const void* buffer, std::size_t sectorIndex, std::size_t shift = 0) {
    std::uint32_t v;
    // 508 is the last word of a 512-byte sector, so a match shows that the sector arrived to its
    // end. `shift` skips what a block-aligned read puts before the first wanted sector.
    std::memcpy(&v, static_cast<const char*>(buffer) + shift + sectorIndex * 512 + 508, 4);
    return v;
}

// `block`: the logical block size direct reads of the drive cover.
void ExpectReadsSectors(int drive, std::size_t block = 512) {
    // The arguments are count, then first sector. 4097 is no multiple of 8, so with 4096-byte
    // blocks the data starts 512 bytes into the buffer. Callers need an image of 16384 * 3
    // sectors, as the last check below starts right at its end.
    ASSERT_TRUE(platform::ReadAbsoluteSectors(drive, 2048, 4097, Buffer(), kCapacity));
    const std::size_t shift = platform::CoveringRangeOf(2048, 4097, block).shift;
    EXPECT_EQ(WordAt(Buffer(), 0, shift), 4097u);
    EXPECT_EQ(WordAt(Buffer(), 2047, shift), 4097u + 2047);
    ASSERT_TRUE(platform::ReadAbsoluteSectors(drive, 1, 3, Buffer(), kCapacity));
    EXPECT_EQ(WordAt(Buffer(), 0, platform::CoveringRangeOf(1, 3, block).shift), 3u);
    // More than the buffer holds is refused, not read.
    EXPECT_FALSE(platform::ReadAbsoluteSectors(drive, 2049, 0, Buffer(), 1048576));
    // Past the end of the medium: not every byte arrives.
    EXPECT_FALSE(platform::ReadAbsoluteSectors(drive, 2048, 16384 * 3, Buffer(), 1048576));
}

TEST(SectorRead, CoveringRangeOfWholeBlocks) {
    struct Case {
        int count, first;
        std::size_t block;
        platform::CoveringRange range;
    };
    // Second case: sectors 4097 to 6144 span bytes 2097664 to 3146240. Rounded outwards to 4096
    // that is 2097152 to 3149824, so 1052672 bytes with the data 512 in.
    const Case cases[] = {
        {2048, 4097, 512, {4097LL * 512, 1048576, 0}},
        {2048, 4097, 4096, {4096LL * 512, 1048576 + 4096, 512}},
        {1, 3, 4096, {0, 4096, 1536}},
        {8, 8, 4096, {4096, 4096, 0}},
        {1, 7, 4096, {0, 4096, 3584}},
    };
    for (const Case& c : cases) {
        const platform::CoveringRange r = platform::CoveringRangeOf(c.count, c.first, c.block);
        EXPECT_EQ(r.offset, c.range.offset) << c.count << " from " << c.first;
        EXPECT_EQ(r.bytes, c.range.bytes) << c.count << " from " << c.first;
        EXPECT_EQ(r.shift, c.range.shift) << c.count << " from " << c.first;
    }
}

TEST(SectorRead, ImageFileThroughTheDriveSetting) {
    ImageFile image(16384 * 3);
    struct stat before {};
    stat(image.path.c_str(), &before);
    {
        MappedDrive drive('K', image.path);
        ExpectReadsSectors('K' - 'A');
    }
    struct stat after {};
    stat(image.path.c_str(), &after);
    // Reading must leave the image unmodified; the nanoseconds also reveal a write within the same
    // second.
    EXPECT_EQ(before.st_size, after.st_size);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST(DiskTest, ZIsADriveLetterInEitherCase) {
    ScriptedCounter counter;
    counter.SetStep(10'000);
    RecordedMessageBoxes boxes;
    // The start sector is static and outlives a CDiskTest. The image holds just one run from
    // sector 0, hence the reset here and after each letter.
    CDiskTest::SetStartSector(0);
    ImageFile image(16384 + 1);
    MappedDrive drive('Z', image.path);
    for (char letter : {'Z', 'z'}) {
        CDiskTest test;
        test.RunOnDrive(letter);
        EXPECT_GT(test.Average(), 0.0) << letter;
        CDiskTest::SetStartSector(0);
    }
    EXPECT_TRUE(boxes.texts.empty());
}

TEST(SectorRead, UnmappedOrUnreadableDrivesFail) {
    // Drive numbers count from A = 0, so 25 is Z and 24 is Y.
    EXPECT_FALSE(platform::ReadAbsoluteSectors(25, 1, 0, Buffer(), 1048576)); // no Z:
    MappedDrive drive('Y', "/nonexistent/image");
    EXPECT_FALSE(platform::ReadAbsoluteSectors(24, 1, 0, Buffer(), 1048576));
}

TEST(SectorRead, ShortImageGivesAPartialResult) {
    ScriptedCounter counter;
    counter.SetStep(10'000); // 1 ms per reading
    RecordedMessageBoxes boxes;
    CDiskTest::SetStartSector(0);
    // The third read would need sectors 4097 to 6144, but the last one here is 6143.
    ImageFile image(6144); // 3 MB: the timed reads of sectors 1..2048 and 2049..4096 fit
    MappedDrive drive('K', image.path);
    CDiskTest test;
    test.RunOnDrive('k');
    EXPECT_TRUE(boxes.texts.empty());
    // Two of the eight reads fit: 2 MB in 1 ms, then the extra zero of a fast drive.
    EXPECT_DOUBLE_EQ(test.Average(), 2 / 0.001 / 2);
    EXPECT_EQ(CDiskTest::StartSector(), 0);
}

TEST(DiskTest, TheDriveIsResolvedBeforeTheClockStarts) {
    ScriptedCounter counter;
    counter.SetStep(10'000); // 1 ms per reading
    RecordedMessageBoxes boxes;
    CDiskTest::SetStartSector(0);
    ImageFile image(16384 + 1);
    MappedDrive drive('K', image.path);
    // Once the clock runs, the drive's setting names nothing: a read that still looked the
    // drive up would fail.
    counter.onRead = [] { setenv("KINETRA_DRIVE_K", "/nonexistent/image", 1); };
    CDiskTest test;
    test.RunOnDrive('K');
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_DOUBLE_EQ(test.Average(), 8 / 0.001 / 2); // all eight reads, then the extra zero
    // One single sector, then eight reads of 2048: 16385, exactly the size of the image.
    EXPECT_EQ(test.LastSectorsAsked(), 1 + 8 * 2048);
}

TEST(DiskTest, AFifoIsNoDriveAndDoesNotBlock) {
    char folder[] = "/tmp/kinetra-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/fifo";
    // Opening a FIFO for reading normally waits for a writer. None exists here, so a blocking open
    // would hang the test rather than fail it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RecordedMessageBoxes boxes;
    {
        MappedDrive drive('F', fifo);
        CDiskTest test;
        test.RunOnDrive('F');
        EXPECT_EQ(test.Average(), 0.0);
    }
    // rmdir removes only empty directories, so the FIFO goes first.
    unlink(fifo.c_str());
    rmdir(folder);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Drive not Ready."});
}

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        std::array<char, 256> line{};
        while (fgets(line.data(), int(line.size()), p))
            out += line.data();
        // A non-zero exit status discards the output, so callers can take an empty result as
        // failure.
        if (pclose(p) != 0)
            return {};
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Attaches the image as a read-only loop device. Without root, or when losetup fails, path stays
// empty and the destructor has nothing to detach.
class LoopDevice {
public:
    LoopDevice(const std::string& image, int sectorSize) {
        if (geteuid() != 0)
            return;
        path = Run("losetup --find --show --read-only --sector-size " + std::to_string(sectorSize) +
                   " " + image + " 2>/dev/null");
    }
    ~LoopDevice() {
        if (!path.empty())
            Run("losetup -d " + path);
    }
    std::string path;
};

TEST(SectorRead, LoopDeviceWithSmallAndLargeLogicalBlocks) {
    ImageFile image(16384 * 3);
    for (int sectorSize : {512, 4096}) {
        LoopDevice loop(image.path, sectorSize);
        if (loop.path.empty())
            GTEST_SKIP() << "no loop device here (needs root and losetup)";
        MappedDrive drive('L', loop.path);
        SCOPED_TRACE("logical block size " + std::to_string(sectorSize));
        {
            // Decided before any read: direct, in the device's own blocks.
            const platform::ResolvedDrive resolved('L' - 'A');
            EXPECT_TRUE(resolved.Direct());
            EXPECT_EQ(resolved.BlockBytes(), std::size_t(sectorSize));
        }
        // Sector numbers stay in units of 512 bytes at both block sizes; only the shift changes,
        // for sector 3 from 0 to 1536.
        ExpectReadsSectors('L' - 'A', std::size_t(sectorSize));
    }
}

} // namespace
