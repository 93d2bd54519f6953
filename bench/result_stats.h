// Summary figures of a series of single results.
#pragma once

#include <vector>

struct ResultStats {
    double median = 0, min = 0, max = 0;
    double cv = 0; // coefficient of variation: sample standard deviation over the mean
};

ResultStats StatsOf(std::vector<double> values);
