/*
 * Times up to eight consecutive 1 MB reads from a lettered drive and adds their rate in MB/s as a
 * result. The start sector is shared by the whole process, so successive full runs read different
 * areas.
 */
#include "bench/disk_test.h"

#include "platform/heap.h"
#include "platform/message_box.h"
#include "platform/sector_read.h"

namespace {
constexpr std::size_t kBufferBytes = 1048576; // 2048 sectors of 512 bytes
constexpr int kSectorsPerRead = 2048;
constexpr int kReads = 8;
constexpr int kAreaSectors = kSectorsPerRead * kReads; // 8 MB
constexpr int kAreasSectors = 16 * kAreaSectors;       // the sixteen areas after sector 0
constexpr std::size_t kDirectIoAlignment = 4096;
} // namespace

int CDiskTest::s_nStartSector = 0;

CDiskTest::CDiskTest() {
    SetReference(3.0);
}

bool CDiskTest::ReadSectors(int drive, int count, int first, void* buffer) {
    return platform::ReadAbsoluteSectors(drive, count, first, buffer, kBufferBytes);
}

void CDiskTest::RunOnDrive(char letter) {
    if (letter >= 'a' && letter <= 'z')
        letter = char(letter - 'a' + 'A');
    const int drive = letter - 'A';
    if (drive < 0 || drive > 25) {
        AfxMessageBox("You must specify a Drive letter (eg: C)", MB_OK, 0);
        return;
    }
    void* buffer = HeapAlloc(kBufferBytes, kDirectIoAlignment);
    if (!buffer) {
        AfxMessageBox("There isn't enough memory to test Disk. (1024K)", MB_OK, 0);
        return;
    }
    // This probe runs before the clock starts, so a failure here adds no result and leaves the
    // start sector unchanged.
    if (!ReadSectors(drive, 1, s_nStartSector, buffer)) {
        HeapFree(buffer);
        AfxMessageBox("Drive not Ready.", MB_OK, 0);
        return;
    }

    Start();
    int reads = 0;
    for (int k = 0; k < kReads; ++k) {
        // The + 1 steps past the probed sector: from start 0 the eight reads cover sectors 1 to
        // 16,384.
        if (!ReadSectors(drive, kSectorsPerRead, s_nStartSector + kSectorsPerRead * k + 1, buffer))
            break;
        ++reads;
    }
    Stop();
    HeapFree(buffer);

    // Only a full run advances, wrapping after sixteen areas: 245,760 + 16,384 = 262,144 becomes
    // 0.
    if (reads == kReads)
        s_nStartSector = (s_nStartSector + kAreaSectors) % kAreasSectors;
    AddResult(double(reads) / Elapsed());
    if (Average() > 8.0)
        AddResult(0.0);
}
