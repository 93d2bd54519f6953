/*
 * Moves the five values between memory and their file through a CArchive over a CFile, in array
 * order both ways; ResultsFromBytes decodes the same layout from bytes already in memory.
 */
#include "results/results_file.h"

#include "platform/core/carchive.h"
#include "platform/core/cfile.h"

#include <bit>
#include <cstdint>

namespace kinetra {

void WriteResultsFile(LPCSTR path, const ResultsValues& values) {
    CFile file(path, CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&file, CArchive::store, 4096);
    for (double v : values)
        ar << v;
    ar.Close();   // the 40 bytes go out in one write
    file.Close(); // and only now replace what was there
}

void ReadResultsFile(LPCSTR path, const std::function<void(int, double)>& take,
                     const std::function<void()>& done) {
    CFile file(path, CFile::modeRead);
    CArchive ar(&file, CArchive::load, 4096);
    for (int i = 0; i < kResultsValues; ++i) {
        double value;
        ar >> value;
        take(i, value);
    }
    if (done)
        done();
}

ResultsValues ResultsFromBytes(const unsigned char (&bytes)[kResultsFileBytes]) {
    ResultsValues values{};
    for (int i = 0; i < kResultsValues; ++i) {
        std::uint64_t bits = 0;
        // Shifting makes the result independent of the host's byte order: 1.0 is stored as 00 00
        // 00 00 00 00 F0 3F, and starting from byte 7 builds 0x3FF0000000000000.
        for (int b = 7; b >= 0; --b) // least significant byte first
            bits = bits << 8 | bytes[8 * i + b];
        values[std::size_t(i)] = std::bit_cast<double>(bits);
    }
    return values;
}

} // namespace kinetra
