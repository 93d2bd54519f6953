/*
 * Works in two passes: a scan from the left gathers level runs on the logarithms of the values,
 * then each run gets its median level and joins the plateau before it if their levels agree.
 */
#include "stats/plateaus.h"

#include "stats/compare.h"

#include <algorithm>
#include <cmath>

namespace kinetra {

std::vector<PlateauSpan> FindPlateaus(const std::vector<double>& values, double tolerance,
                                      std::size_t minPoints) {
    // As logarithms the tolerance is a ratio either way: 0.25 gives about 0.223, so 0.8 to 1.25
    // times the median passes.
    const double band = std::log1p(tolerance);
    std::vector<double> logs;
    for (double v : values)
        logs.push_back(std::log(v));
    std::vector<PlateauSpan> runs;
    for (std::size_t i = 0; i < logs.size();) {
        std::size_t j = i + 1;
        while (j < logs.size()) {
            // Leaves out candidate j, which would otherwise pull the median towards itself.
            const double median = MedianOf(std::vector<double>(logs.begin() + std::ptrdiff_t(i),
                                                               logs.begin() + std::ptrdiff_t(j)));
            if (std::fabs(logs[j] - median) > band)
                break;
            ++j;
        }
        if (j - i >= minPoints)
            runs.push_back({i, j - 1, 0});
        // A run too short to be a plateau is a step: the next run may start inside it.
        i = j - i >= minPoints ? j : i + 1;
    }
    std::vector<PlateauSpan> plateaus;
    const auto levelOf = [&values](std::size_t first, std::size_t last) {
        return MedianOf(std::vector<double>(values.begin() + std::ptrdiff_t(first),
                                            values.begin() + std::ptrdiff_t(last + 1)));
    };
    for (PlateauSpan run : runs) {
        run.level = levelOf(run.first, run.last);
        if (!plateaus.empty() && std::fabs(std::log(run.level / plateaus.back().level)) <= band) {
            plateaus.back().last = run.last;
            // Taken afresh over the whole joined span, stray points between the runs included; the
            // next run is compared with this level.
            plateaus.back().level = levelOf(plateaus.back().first, run.last);
        } else {
            plateaus.push_back(run);
        }
    }
    return plateaus;
}

} // namespace kinetra
