// Disk test: eight raw reads of 1 MB from a drive named by its letter, reported in MB/s.
#pragma once

#include "bench/bench_test.h"

class CDiskTest : public CBenchTest {
public:
    CDiskTest();

    // One measurement of the drive `letter` (either case). Adds n / seconds for the n reads of
    // 1 MB that succeeded, then 0.0 once more while the average is above 8.0. Shows a message
    // and adds nothing when the letter, the buffer or the first probe read fails.
    void RunOnDrive(char letter);

    // `count` sectors from sector `first` of drive `drive` (0 = A) into `buffer` (1 MB).
    bool ReadSectors(int drive, int count, int first, void* buffer);

    // Where the next measurement starts: 16,384 * j for j = 0..15, for the whole process.
    static int StartSector() { return s_nStartSector; }
    static void SetStartSector(int sector) { s_nStartSector = sector; } // for tests

private:
    static int s_nStartSector;
};
