#include "stats/compare.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace kinetra {

double MedianOf(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

namespace {

// The number of arrangements of m and n items whose U is u, for every u (0 .. m * n).
std::vector<double> UDistribution(int m, int n) {
    // f[i][j][u]: the counts for i and j items, built up row by row.
    std::vector<std::vector<std::vector<double>>> f(
        std::size_t(m + 1), std::vector<std::vector<double>>(std::size_t(n + 1)));
    for (int i = 0; i <= m; ++i)
        for (int j = 0; j <= n; ++j) {
            std::vector<double>& here = f[std::size_t(i)][std::size_t(j)];
            here.assign(std::size_t(i * j + 1), 0.0);
            if (i == 0 || j == 0) {
                here[0] = 1;
                continue;
            }
            // The largest item is of the first sample (it beats all j of the other) or not.
            const auto& first = f[std::size_t(i - 1)][std::size_t(j)];
            const auto& second = f[std::size_t(i)][std::size_t(j - 1)];
            for (std::size_t u = 0; u < first.size(); ++u)
                here[u + std::size_t(j)] += first[u];
            for (std::size_t u = 0; u < second.size(); ++u)
                here[u] += second[u];
        }
    return f[std::size_t(m)][std::size_t(n)];
}

} // namespace

double MannWhitneyP(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t m = a.size(), n = b.size();
    if (m == 0 || n == 0)
        return 1.0;
    // Ranks of the pooled sample, ties given their mean rank.
    std::vector<std::pair<double, int>> pooled;
    for (double x : a)
        pooled.push_back({x, 0});
    for (double x : b)
        pooled.push_back({x, 1});
    std::sort(pooled.begin(), pooled.end());
    double rankSumA = 0, tieTerm = 0;
    bool ties = false;
    for (std::size_t i = 0; i < pooled.size();) {
        std::size_t j = i;
        while (j < pooled.size() && pooled[j].first == pooled[i].first)
            ++j;
        const double rank = (double(i + 1) + double(j)) / 2;
        const double t = double(j - i);
        if (t > 1) {
            ties = true;
            tieTerm += t * t * t - t;
        }
        for (std::size_t k = i; k < j; ++k)
            if (pooled[k].second == 0)
                rankSumA += rank;
        i = j;
    }
    const double u = rankSumA - double(m) * double(m + 1) / 2;
    const double mn = double(m) * double(n);
    if (!ties && mn <= 2500) {
        const std::vector<double> counts = UDistribution(int(m), int(n));
        double total = 0, atMost = 0, atLeast = 0;
        for (std::size_t k = 0; k < counts.size(); ++k) {
            total += counts[k];
            if (double(k) <= u)
                atMost += counts[k];
            if (double(k) >= u)
                atLeast += counts[k];
        }
        return std::min(1.0, 2 * std::min(atMost, atLeast) / total);
    }
    const double N = double(m + n);
    const double mean = mn / 2;
    const double variance = mn / 12 * ((N + 1) - tieTerm / (N * (N - 1)));
    if (variance <= 0)
        return 1.0;
    const double z = (std::fabs(u - mean) - 0.5) / std::sqrt(variance);
    return std::min(1.0, std::erfc(std::max(z, 0.0) / std::sqrt(2.0)));
}

Interval BootstrapRatioInterval(const std::vector<double>& baseline,
                                const std::vector<double>& contender, int resamples) {
    if (baseline.empty() || contender.empty() || resamples < 1)
        return {std::nan(""), std::nan("")};
    std::mt19937_64 random(20261220);
    std::vector<double> ratios, b(baseline.size()), c(contender.size());
    ratios.reserve(std::size_t(resamples));
    std::uniform_int_distribution<std::size_t> pickB(0, baseline.size() - 1);
    std::uniform_int_distribution<std::size_t> pickC(0, contender.size() - 1);
    for (int r = 0; r < resamples; ++r) {
        for (double& x : b)
            x = baseline[pickB(random)];
        for (double& x : c)
            x = contender[pickC(random)];
        ratios.push_back(MedianOf(c) / MedianOf(b));
    }
    std::sort(ratios.begin(), ratios.end());
    const auto at = [&](double q) {
        return ratios[std::min(ratios.size() - 1, std::size_t(q * double(ratios.size())))];
    };
    return {at(0.025), at(0.975)};
}

const char* VerdictName(Verdict v) {
    switch (v) {
    case Verdict::Faster:
        return "faster";
    case Verdict::Slower:
        return "slower";
    case Verdict::Same:
        return "same";
    case Verdict::Unknown:
        break;
    }
    return "unknown";
}

Comparison Compare(const std::vector<double>& baseline, const std::vector<double>& contender,
                   double baselineAverage, double contenderAverage, double threshold) {
    Comparison c;
    if (int(baseline.size()) < kMinResultsToCompare ||
        int(contender.size()) < kMinResultsToCompare) {
        c.ratio = contenderAverage / baselineAverage;
        c.ciLow = c.ciHigh = c.pValue = std::nan("");
        c.verdict = Verdict::Unknown;
        return c;
    }
    c.ratio = MedianOf(contender) / MedianOf(baseline);
    const Interval ci = BootstrapRatioInterval(baseline, contender);
    c.ciLow = ci.low;
    c.ciHigh = ci.high;
    c.pValue = MannWhitneyP(baseline, contender);
    const bool significant = c.pValue < 0.05;
    if (significant && c.ratio > 1 + threshold)
        c.verdict = Verdict::Faster;
    else if (significant && c.ratio < 1 - threshold)
        c.verdict = Verdict::Slower;
    else
        c.verdict = Verdict::Same;
    return c;
}

} // namespace kinetra
