// Disk test: eight raw reads of 1 MB from a drive named by its letter, reported in MB/s.
#pragma once

#include "bench/measurement.h"

#include <cstddef>
#include <string>

namespace kinetra {

// Where a measurement's reads came from, told by the kernel's count of sectors read from the
// devices that hold the drive's data. (The words for each are a table in this order.)
enum class DiskReads {
    NotKnown,  // an image file, or a device whose count cannot be read
    Device,    // at least every asked sector was read from the device
    PageCache, // not one sector was read: the data came from memory
    Partly,    // fewer sectors than asked: some came from a cache
};
// `before` and `after` are the counts around the measurement (-1: not known), `asked` the
// sectors its reads asked for.
DiskReads DiskReadsOf(long long before, long long after, long long asked);
// The same from the share of the reads' bytes that were in the page cache before them (-1:
// not known).
DiskReads DiskReadsOfCachedShare(double cached);
const char* DiskReadsKey(DiskReads reads);      // "device", "page cache", "cache?", "n/a"
const char* DiskReadsSentence(DiskReads reads); // the same for the window's tool tip

} // namespace kinetra

class CDiskTest : public CBenchTest {
public:
    CDiskTest();

    // One measurement of the drive `letter` (either case). Adds n / seconds for the n reads of
    // 1 MB that succeeded, then 0.0 once more while the average is above 8.0. Shows a message
    // and adds nothing when the letter, the buffer or the first probe read fails.
    void RunOnDrive(char letter);

    // `count` sectors from sector `first` of drive `drive` (0 = A) into `buffer` (kBufferBytes).
    bool ReadSectors(int drive, int count, int first, void* buffer);

    // Where the next measurement starts: 16,384 * j for j = 0..15, for the whole process.
    static int StartSector() { return s_nStartSector; }
    static void SetStartSector(int sector) { s_nStartSector = sector; } // for tests

    // Of the last measurement that added a result: where its reads came from, and how many
    // sectors of 512 bytes its probe and reads asked for.
    kinetra::DiskReads LastReads() const { return m_lastReads; }
    long long LastSectorsAsked() const { return m_nLastAsked; }
    // How many of its 1 MB reads it made: fewer than kFullReads when the drive ended first.
    int LastReadCount() const { return int((m_nLastAsked - 1) / 2048); }
    static constexpr int kFullReads = 8;
    // Why the last measurement could not start, in words a user can act on (the message box
    // says only "Drive not Ready."); empty when it started.
    const std::string& LastFailure() const { return m_strFailure; }

    // 1 MB for a read, and room for the blocks a direct read of it covers on a device with
    // logical blocks of up to 4096 bytes.
    static constexpr std::size_t kBufferBytes = 1048576 + 2 * 4096;

private:
    static int s_nStartSector;
    kinetra::DiskReads m_lastReads = kinetra::DiskReads::NotKnown;
    long long m_nLastAsked = 0;
    std::string m_strFailure;
};
