#include "bench/disk.h"

#include "bench/catalogue.h"

#include "platform/core/heap.h"
#include "platform/core/message_box.h"
#include "platform/linux/sector_read.h"

namespace {
constexpr int kSectorsPerRead = 2048; // 1 MB
constexpr int kReads = 8;
constexpr int kAreaSectors = kSectorsPerRead * kReads; // 8 MB
constexpr int kAreasSectors = 16 * kAreaSectors;       // the sixteen areas after sector 0
constexpr std::size_t kDirectIoAlignment = 4096;
} // namespace

int CDiskTest::s_nStartSector = 0;

namespace kinetra {

DiskReads DiskReadsOf(long long before, long long after, long long asked) {
    if (before < 0 || after < 0)
        return DiskReads::NotKnown;
    const long long read = after - before;
    if (read >= asked)
        return DiskReads::Device;
    return read == 0 ? DiskReads::PageCache : DiskReads::Partly;
}

DiskReads DiskReadsOfCachedShare(double cached) {
    if (cached < 0)
        return DiskReads::NotKnown;
    return cached == 0 ? DiskReads::Device : cached >= 1 ? DiskReads::PageCache : DiskReads::Partly;
}

namespace {
// The words for each verdict, in the order of DiskReads.
struct DiskReadsWords {
    const char* key;
    const char* sentence;
};
constexpr DiskReadsWords kDiskReadsWords[] = {
    {"n/a", "the drive is no block device: not known"},
    {"device", "the reads reached the device"},
    {"page cache", "no sector was read from the device: the reads came from the page cache"},
    {"cache?", "the device read less than asked: cached reads?"},
};
} // namespace

const char* DiskReadsKey(DiskReads reads) {
    return kDiskReadsWords[int(reads)].key;
}

const char* DiskReadsSentence(DiskReads reads) {
    return kDiskReadsWords[int(reads)].sentence;
}

} // namespace kinetra

using namespace kinetra;

CDiskTest::CDiskTest() {
    SetReference(kinetra::InfoOf(kinetra::TestKind::Disk).reference);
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
    // Which file and how to read it are settled here, so that the clock times only the
    // eight opens, reads and closes.
    const platform::ResolvedDrive resolved(drive);
    // Where the reads will come from: of a loop device over a file, what of the file is in the
    // page cache now; of any other device, its own count of sectors read, before and after.
    const double cached =
        resolved.CachedShare((long long)s_nStartSector * platform::kSectorBytes,
                             (1 + (long long)kReads * kSectorsPerRead) * platform::kSectorBytes);
    const long long before = cached < 0 ? resolved.SectorsRead() : -1;
    m_strFailure.clear();
    if (!ReadSectors(drive, 1, s_nStartSector, buffer)) {
        HeapFree(buffer);
        m_strFailure = resolved.Failure();
        AfxMessageBox("Drive not Ready.", MB_OK, 0);
        return;
    }
    // The fresh buffer's pages are left untouched: measured against a buffer written in full
    // beforehand, eight direct reads into it were no slower (0.92 to 0.94 of the time), so
    // its first-touch faults add nothing the figure would have to hide.
    Start();
    int reads = 0;
    for (int k = 0; k < kReads; ++k) {
        if (!ReadSectors(drive, kSectorsPerRead, s_nStartSector + kSectorsPerRead * k + 1, buffer))
            break;
        ++reads;
    }
    Stop();
    HeapFree(buffer);
    m_nLastAsked = 1 + (long long)reads * kSectorsPerRead;
    m_lastReads = cached >= 0 ? DiskReadsOfCachedShare(cached)
                              : DiskReadsOf(before, resolved.SectorsRead(), m_nLastAsked);

    if (reads == kReads)
        s_nStartSector = (s_nStartSector + kAreaSectors) % kAreasSectors;
    AddResult(double(reads) / Elapsed());
    if (Average() > 8.0)
        AddResult(0.0);
}
