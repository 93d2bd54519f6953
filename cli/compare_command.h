// kinetra-cli compare BASELINE CONTENDER...: which machine is faster per test, and whether
// the difference is real. The computing is in stats/compare.h; this reads and reports.
#pragma once

#include "stats/compare.h"

#include <string>
#include <vector>

namespace kinetra {

// One input: a run record (single results) or a results file (averages only).
struct CompareInput {
    std::string name;
    bool present[5] = {}; // catalogue order
    std::vector<double> results[5];
    double averages[5] = {};
    std::string displayPlatform; // of a run record's machine; empty when unknown
};
// False with `error` set when the file cannot be read or is neither kind.
bool ReadCompareInput(const std::string& path, CompareInput& out, std::string& error);

struct CompareRow {
    std::string contender;
    int test;       // catalogue index
    bool bothSides; // the test is in both inputs
    Comparison result;
    // Why the verdict is unknown although both sides have the test: Svga figures from two
    // display platforms measure different things (on Wayland, drawing; on X11, showing).
    std::string caveat{};
};
std::vector<CompareRow> CompareInputs(const CompareInput& baseline,
                                      const std::vector<CompareInput>& contenders,
                                      double threshold);

std::string FormatCompareTable(const std::string& baseline, const std::vector<CompareRow>& rows,
                               bool colour);
std::string FormatCompareJson(const std::string& baseline, const std::vector<CompareRow>& rows);
std::string FormatCompareCsv(const std::vector<CompareRow>& rows);

// The subcommand: its arguments after "compare"; the exit status.
int RunCompare(int argc, char** argv);

} // namespace kinetra
