// The plateaus of a curve that rises in steps: where its values stay level over consecutive
// points, as the latency of loads does over the working sets one cache level holds.
#pragma once

#include <cstddef>
#include <vector>

namespace kinetra {

struct PlateauSpan {
    std::size_t first, last; // the indexes of its first and last point
    double level;            // the median of its values
};

// The plateaus of `values` (positive, in the order of the curve): runs of at least `minPoints`
// consecutive points that each lie within `tolerance` (relative) of the run's median so far.
// Points between two plateaus (a step that takes more than one point) belong to neither. Two
// neighbouring plateaus within `tolerance` of each other (parted by a point out of line) are
// one.
std::vector<PlateauSpan> FindPlateaus(const std::vector<double>& values, double tolerance = 0.25,
                                      std::size_t minPoints = 3);

} // namespace kinetra
