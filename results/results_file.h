// The results file: exactly 40 bytes, five doubles (8 bytes each, least significant first) in
// file order: CPU, FPU, Cache, Disk, Svga. No header, no check: any 40 bytes are a valid file,
// and bytes after the first 40 are ignored.
#pragma once

#include "platform/core/wintypes.h"

#include <array>
#include <cstddef>
#include <functional>

namespace kinetra {

constexpr int kResultsValues = 5;
using ResultsValues = std::array<double, kResultsValues>;

// Writes the five values. Failures arrive as CFileException; a regular file that existed is
// left as it was when writing fails.
void WriteResultsFile(LPCSTR path, const ResultsValues& values);

// Reads the values in file order and hands each to `take` (its index and value) as soon as
// it is read, so a file that ends early has handed over those before the end. Throws
// CFileException when the file cannot be opened or read, CArchiveException (end of file)
// when fewer than 8 bytes remain for a value. `done` runs after the fifth value, while the
// file is still open.
void ReadResultsFile(LPCSTR path, const std::function<void(int index, double value)>& take,
                     const std::function<void()>& done = {});

// The values of a results file's 40 bytes, as ReadResultsFile reads them.
constexpr std::size_t kResultsFileBytes = 8 * kResultsValues;
ResultsValues ResultsFromBytes(const unsigned char (&bytes)[kResultsFileBytes]);

} // namespace kinetra
