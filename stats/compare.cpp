#include "stats/compare.h"

#include "stats/result_stats.h"

#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace kinetra {

namespace {

// The median of `v`, reordering it (no copy: the bootstrap calls this millions of times).
double MedianInPlace(std::vector<double>& v) {
    const std::size_t n = v.size();
    const auto middle = v.begin() + std::ptrdiff_t(n / 2);
    std::nth_element(v.begin(), middle, v.end());
    if (n % 2)
        return *middle;
    return std::midpoint(*std::max_element(v.begin(), middle), *middle); // never overflows
}

void RequireFinite(const RecordResults& side, const char* what) {
    for (const ProcessResults& record : side)
        for (const std::vector<double>& process : record)
            kinetra::RequireFinite(process, what);
}

// The processes' figures, of every record: each one's median, those without results left out.
std::vector<double> Figures(const RecordResults& side) {
    std::vector<double> figures;
    for (const ProcessResults& record : side)
        for (std::vector<double> process : record)
            if (!process.empty())
                figures.push_back(MedianInPlace(process));
    return figures;
}

// The level at which records are taken to differ beyond their processes: a preliminary test
// that lets records be pooled only when they show no sign of differing. Its level is high,
// for pooling records that do differ hides their slots' effects and lifts the final test's
// level (at 0.25 on each side alone, three records a side with slots apart by 0.04 against
// processes' 0.03 gave wrong verdicts in 8 % of A/A pairs at 0.05).
constexpr double kRecordsDifferLevel = 0.5;

} // namespace

bool RecordsDiffer(const RecordResults& baseline, const RecordResults& contender) {
    double between = 0, within = 0, dfBetween = 0, dfWithin = 0;
    for (const RecordResults* side : {&baseline, &contender}) {
        std::vector<std::vector<double>> logs;
        std::size_t n = 0;
        double sum = 0;
        for (const ProcessResults& record : *side) {
            std::vector<double> l;
            for (std::vector<double> process : record)
                if (!process.empty())
                    l.push_back(std::log(MedianInPlace(process)));
            if (!l.empty()) {
                n += l.size();
                sum += std::accumulate(l.begin(), l.end(), 0.0);
                logs.push_back(std::move(l));
            }
        }
        if (logs.empty())
            continue;
        const double grand = sum / double(n);
        for (const std::vector<double>& l : logs) {
            const double mean = std::accumulate(l.begin(), l.end(), 0.0) / double(l.size());
            between += double(l.size()) * (mean - grand) * (mean - grand);
            for (double x : l)
                within += (x - mean) * (x - mean);
        }
        dfBetween += double(logs.size() - 1);
        dfWithin += double(n - logs.size());
    }
    if (dfBetween < 1 || dfWithin < 1)
        return false;
    const double msBetween = between / dfBetween, msWithin = within / dfWithin;
    if (msWithin <= 0)
        return msBetween > 0;
    const boost::math::fisher_f_distribution<double> f(dfBetween, dfWithin);
    return boost::math::cdf(boost::math::complement(f, msBetween / msWithin)) < kRecordsDifferLevel;
}

namespace {

// The figures a side is compared by: its processes', or, where its records differ, its
// records' (each the median of its processes' figures).
std::vector<double> UnitFigures(const RecordResults& side, bool byRecords) {
    if (!byRecords)
        return Figures(side);
    std::vector<double> figures;
    for (const ProcessResults& record : side)
        if (const std::vector<double> f = Figures({record}); !f.empty())
            figures.push_back(MedianOf(f));
    return figures;
}

// Welch's test of the log unit figures: the two-sided p that their means are one, and the
// 1 - alpha interval of the ratio of their geometric means, from one statistic. A side of one
// unit has no spread of its own: `borrowed` is then the variance of its one log figure (the
// other side's between-unit variance; REQUIRES the other side to have two units or more), and
// the degrees of freedom are the other side's, whose one estimate both variances are.
struct Welch {
    double p, low, high;
    double baseline, contender; // the units' geometric means: their ratio is the estimate
};
Welch WelchOfLogs(const std::vector<double>& baseline, const std::vector<double>& contender,
                  double alpha, double borrowed = 0) {
    const auto moments = [](const std::vector<double>& v) {
        double mean = 0, squares = 0;
        for (double x : v)
            mean += std::log(x);
        mean /= double(v.size());
        for (double x : v)
            squares += (std::log(x) - mean) * (std::log(x) - mean);
        const double n = double(v.size());
        return std::pair{mean, n > 1 ? squares / (n - 1) / n : 0.0};
    };
    auto [mb, vb] = moments(baseline);
    auto [mc, vc] = moments(contender);
    const bool oneBaseline = baseline.size() < 2, oneContender = contender.size() < 2;
    if (oneBaseline)
        vb = borrowed;
    if (oneContender)
        vc = borrowed;
    const double d = mc - mb, se = std::sqrt(vb + vc);
    if (!(se > 0))
        return {d == 0 ? 1.0 : 0.0, std::exp(d), std::exp(d), std::exp(mb), std::exp(mc)};
    // Satterthwaite's degrees of freedom, or the one side's whose estimate both are.
    const double df =
        oneBaseline ? double(contender.size() - 1)
        : oneContender
            ? double(baseline.size() - 1)
            : (vb + vc) * (vb + vc) /
                  (vb * vb / double(baseline.size() - 1) + vc * vc / double(contender.size() - 1));
    const boost::math::students_t_distribution<double> t(df);
    const double p = 2 * boost::math::cdf(boost::math::complement(t, std::fabs(d) / se));
    const double q = boost::math::quantile(boost::math::complement(t, alpha / 2));
    return {std::min(1.0, p), std::exp(d - q * se), std::exp(d + q * se), std::exp(mb),
            std::exp(mc)};
}

// The variance of one record's log figure (the median of its processes) on a side of several
// records: the between-record variance of their log figures, which holds the processes' share
// for the side's own count of processes a record, less that share and plus the one for
// `processes` (the one record's count), never below the latter.
double OneRecordsVariance(const RecordResults& side, int processes) {
    std::vector<double> records, within;
    double squares = 0;
    std::size_t n = 0;
    for (const ProcessResults& record : side) {
        std::vector<double> logs;
        for (std::vector<double> process : record)
            if (!process.empty())
                logs.push_back(std::log(MedianInPlace(process)));
        if (logs.empty())
            continue;
        records.push_back(std::log(MedianOf(Figures({record}))));
        const double mean = std::accumulate(logs.begin(), logs.end(), 0.0) / double(logs.size());
        for (double x : logs)
            squares += (x - mean) * (x - mean);
        n += logs.size();
    }
    const double r = double(records.size());
    const double mean = std::accumulate(records.begin(), records.end(), 0.0) / r;
    double between = 0;
    for (double x : records)
        between += (x - mean) * (x - mean);
    between /= r - 1;
    // A median of k figures strays about pi / 2 as far (in variance) as their mean does.
    constexpr double kMedian = 1.5707963267948966;
    const double processVariance = n > records.size() ? squares / (double(n) - r) : 0;
    const double perRecord = double(n) / r;
    const double slot = std::max(0.0, between - kMedian * processVariance / perRecord);
    return slot + kMedian * processVariance / double(std::max(1, processes));
}

double SpreadOf(const std::vector<double>& figures) {
    if (figures.size() < 2)
        return std::nan("");
    const auto [low, high] = std::minmax_element(figures.begin(), figures.end());
    return (*high - *low) / MedianOf(figures);
}

__extension__ typedef __int128 Count; // C(100, 50) ~ 1e29 arrangements fit, exactly

// The number of arrangements of m and n items whose U is u, for every u (0 .. m * n): the
// coefficients of the Gaussian binomial [m + n choose m] in q, built as the product over
// i = 1 .. m of (1 - q^(n + i)) / (1 - q^i). Each step's quotient has integer coefficients,
// and one polynomial of m * n + 1 terms is all the memory it takes.
std::vector<Count> UDistribution(int m, int n) {
    std::vector<Count> p(std::size_t(m) * std::size_t(n) + 1, 0);
    p[0] = 1;
    std::size_t degree = 0;
    for (std::size_t i = 1; i <= std::size_t(m); ++i) {
        // Only the terms up to the quotient's degree are needed: the division below runs from
        // the lowest term up, and the higher terms of the product are what it cancels.
        const std::size_t shift = std::size_t(n) + i, next = degree + std::size_t(n);
        for (std::size_t k = next; k >= shift; --k) // times (1 - q^shift)
            p[k] -= p[k - shift];
        for (std::size_t k = i; k <= next; ++k) // over (1 - q^i)
            p[k] += p[k - i];
        degree = next;
    }
    return p;
}

} // namespace

double MedianOfDraws(const std::vector<double>& sorted, std::mt19937_64& random) {
    // A run drawn is x[ceil(n V) - 1] of the sorted runs, V uniform on (0, 1), so the k-th
    // smallest of n draws is x[ceil(n U) - 1] with U the k-th smallest of n uniforms:
    // U ~ Beta(k, n - k + 1), that is X / (X + Y) of X ~ Gamma(k), Y ~ Gamma(n - k + 1). For an
    // even n the next one above is U plus the smallest of the n - k uniforms above U.
    const std::size_t n = sorted.size();
    const auto at = [&](double u) {
        const double i = std::ceil(double(n) * u) - 1;
        return sorted[std::size_t(std::clamp(i, 0.0, double(n - 1)))];
    };
    const std::size_t k = (n + 1) / 2;
    const double x = std::gamma_distribution<double>(double(k))(random);
    const double y = std::gamma_distribution<double>(double(n - k + 1))(random);
    const double u = x / (x + y);
    if (n % 2)
        return at(u);
    const double v = std::uniform_real_distribution<double>(0, 1)(random);
    const double next = u + (1 - u) * (1 - std::pow(1 - v, 1.0 / double(n - k)));
    return std::midpoint(at(u), at(next));
}

double MedianOf(std::vector<double> v) {
    kinetra::RequireFinite(v, "a median");
    return v.empty() ? 0 : MedianInPlace(v);
}

double SideFigure(const RecordResults& side) {
    RequireFinite(side, "a side's figure");
    return MedianOf(Figures(side));
}

double MannWhitneyP(const std::vector<double>& a, const std::vector<double>& b) {
    kinetra::RequireFinite(a, "the rank test");
    kinetra::RequireFinite(b, "the rank test");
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
        const std::vector<Count> counts = UDistribution(int(m), int(n));
        Count total = 0, atMost = 0, atLeast = 0;
        for (std::size_t k = 0; k < counts.size(); ++k) {
            total += counts[k];
            if (double(k) <= u)
                atMost += counts[k];
            if (double(k) >= u)
                atLeast += counts[k];
        }
        return std::min(1.0, 2 * double(std::min(atMost, atLeast)) / double(total));
    }
    const double N = double(m + n);
    const double mean = mn / 2;
    const double variance = mn / 12 * ((N + 1) - tieTerm / (N * (N - 1)));
    if (variance <= 0)
        return 1.0;
    const double z = (std::fabs(u - mean) - 0.5) / std::sqrt(variance);
    return std::min(1.0, std::erfc(std::max(z, 0.0) / std::sqrt(2.0)));
}

Interval BootstrapRatioInterval(const RecordResults& baselineIn, const RecordResults& contenderIn,
                                int resamples, double alpha) {
    RequireFinite(baselineIn, "the bootstrap");
    RequireFinite(contenderIn, "the bootstrap");
    // Only what has results: records of processes of runs, none of them empty.
    const auto withResults = [](const RecordResults& side) {
        RecordResults kept;
        for (const ProcessResults& record : side) {
            ProcessResults processes;
            for (const std::vector<double>& p : record)
                if (!p.empty())
                    processes.push_back(p);
            if (!processes.empty())
                kept.push_back(processes);
        }
        return kept;
    };
    const RecordResults baseline = withResults(baselineIn), contender = withResults(contenderIn);
    const Interval none{std::nan(""), std::nan("")};
    if (baseline.empty() || contender.empty() || resamples < 1)
        return none;
    std::mt19937_64 random(20261220);
    std::vector<double> figures;
    const auto pick = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    // Each process's runs sorted once: a resampled process's figure is drawn from them.
    const auto sortedRuns = [](const RecordResults& side) {
        RecordResults sorted = side;
        for (ProcessResults& record : sorted)
            for (std::vector<double>& p : record)
                std::sort(p.begin(), p.end());
        return sorted;
    };
    const RecordResults sortedBaseline = sortedRuns(baseline),
                        sortedContender = sortedRuns(contender);
    // One resampled side figure: records drawn with replacement, then each drawn record's
    // processes, then each drawn process's runs, then the median of the processes' medians.
    const auto resampled = [&](const RecordResults& side) {
        figures.clear();
        for (std::size_t r = 0; r < side.size(); ++r) {
            const ProcessResults& record = side[pick(side.size())];
            for (std::size_t p = 0; p < record.size(); ++p)
                figures.push_back(MedianOfDraws(record[pick(record.size())], random));
        }
        return MedianInPlace(figures);
    };
    // A resampled figure strays from the side's own by less than a new sample would: the
    // bootstrap's variance is (n - 1) / n of the true one for n resampled units (the records
    // where there are several, else the processes). Few units make that matter (3 records:
    // 2/3), so each side's stray is widened by sqrt(n / (n - 1)), in log space.
    const auto widening = [](const RecordResults& side) {
        const double n = double(side.size() > 1 ? side.size() : side.front().size());
        return n > 1 ? std::sqrt(n / (n - 1)) : 1.0;
    };
    const double b0 = SideFigure(baseline), c0 = SideFigure(contender);
    const bool logs = b0 > 0 && c0 > 0;
    const double wb = widening(baseline), wc = widening(contender);
    std::vector<double> ratios;
    ratios.reserve(std::size_t(resamples));
    for (int r = 0; r < resamples; ++r) {
        const double b = resampled(sortedBaseline), c = resampled(sortedContender);
        const double ratio = logs && b > 0 && c > 0
                                 ? c0 / b0 * std::exp(wc * std::log(c / c0) - wb * std::log(b / b0))
                                 : c / b;
        if (!std::isnan(ratio))
            ratios.push_back(ratio);
    }
    if (ratios.empty())
        return none;
    std::sort(ratios.begin(), ratios.end());
    const auto at = [&](double q) {
        return ratios[std::min(ratios.size() - 1, std::size_t(q * double(ratios.size())))];
    };
    return {at(alpha / 2), at(1 - alpha / 2)};
}

const char* VerdictName(Verdict v) {
    switch (v) {
    case Verdict::Faster:
        return "faster";
    case Verdict::Slower:
        return "slower";
    case Verdict::Same:
        return "same";
    case Verdict::Inconclusive:
        return "inconclusive";
    case Verdict::Unknown:
        break;
    }
    return "unknown";
}

double GateAlpha(int looks, double overall) {
    return overall / double(std::max(1, looks));
}

double SmallestRankP(int n, int m) {
    if (n < 1 || m < 1)
        return 1;
    // Two-sided: twice the chance of the one most extreme order of C(n + m, n).
    double orders = 1;
    for (int i = 1; i <= std::min(n, m); ++i)
        orders = orders * double(n + m - std::min(n, m) + i) / double(i);
    return std::fmin(1.0, 2 / orders);
}

namespace {

// The verdict of a comparison whose ratio, p and interval are known: beyond the noise and the
// threshold, inside the threshold, or neither. `lowerIsBetter`: a ratio under 1 is faster.
Verdict Decide(const Comparison& c, double threshold, double alpha, bool lowerIsBetter) {
    const bool significant = c.pValue < alpha;
    const bool above = significant && c.ciLow > 1 + threshold && c.ratio > 1 + threshold;
    const bool below = significant && c.ciHigh < 1 - threshold && c.ratio < 1 - threshold;
    if (above)
        return lowerIsBetter ? Verdict::Slower : Verdict::Faster;
    if (below)
        return lowerIsBetter ? Verdict::Faster : Verdict::Slower;
    if (c.ciLow >= 1 - threshold && c.ciHigh <= 1 + threshold)
        return Verdict::Same;
    return Verdict::Inconclusive;
}

} // namespace

double LeastHalfWidth(double sd, int records, double alpha) {
    const boost::math::students_t_distribution<double> t(records - 1);
    return boost::math::quantile(boost::math::complement(t, alpha / 2)) * sd /
           std::sqrt(double(records));
}

double LeastOneSlotHalfWidth(double sd, double alpha) {
    const boost::math::normal_distribution<double> z;
    return boost::math::quantile(boost::math::complement(z, alpha / 2)) * sd;
}

double PredictionBand(double sd, int n, double coverage) {
    const boost::math::students_t_distribution<double> t(n - 1);
    return std::expm1(boost::math::quantile(t, (1 + coverage) / 2) * sd * std::sqrt(1 + 1.0 / n));
}

Comparison Compare(const RecordResults& baseline, const RecordResults& contender,
                   double baselineAverage, double contenderAverage, double threshold, double alpha,
                   double slotSpread) {
    RequireFinite(baseline, "a comparison");
    RequireFinite(contender, "a comparison");
    Comparison c;
    c.threshold = threshold;
    c.ciLow = c.ciHigh = c.pValue = std::nan("");
    const std::vector<double> b = Figures(baseline), k = Figures(contender);
    c.baselineProcesses = int(b.size());
    c.contenderProcesses = int(k.size());
    const auto records = [](const RecordResults& side) {
        return int(std::count_if(side.begin(), side.end(),
                                 [](const ProcessResults& r) { return !Figures({r}).empty(); }));
    };
    c.baselineRecords = records(baseline);
    c.contenderRecords = records(contender);
    c.spread = std::fmax(SpreadOf(b), SpreadOf(k)); // the side that has one, if only one has
    const auto count = [](const RecordResults& side) {
        std::size_t n = 0;
        for (const ProcessResults& record : side)
            for (const std::vector<double>& p : record)
                n += p.size();
        return n;
    };
    if (count(baseline) < std::size_t(kMinResultsToCompare) ||
        count(contender) < std::size_t(kMinResultsToCompare)) {
        c.baselineFigure = baselineAverage;
        c.contenderFigure = contenderAverage;
        c.ratio = contenderAverage / baselineAverage;
        c.reason = "under " + std::to_string(kMinResultsToCompare) + " results a side";
        return c;
    }
    c.baselineFigure = MedianOf(b);
    c.contenderFigure = MedianOf(k);
    c.ratio = c.contenderFigure / c.baselineFigure;
    if (c.baselineProcesses < kMinProcessesToCompare ||
        c.contenderProcesses < kMinProcessesToCompare) {
        // The noise between processes is not known.
        c.reason = "under " + std::to_string(kMinProcessesToCompare) + " processes a side";
        return c;
    }
    if (SmallestRankP(c.baselineProcesses, c.contenderProcesses) >= alpha) {
        // No difference, however large, could be told apart: a verdict of same alone would
        // pass whatever the figures.
        c.reason = std::to_string(c.baselineProcesses) + " against " +
                   std::to_string(c.contenderProcesses) +
                   " processes cannot tell a difference (p < 0.05 needs 4 a side, or 5 "
                   "against 3)";
        return c;
    }
    // Records of a side are a level of the comparison only where they differ: else its
    // processes are pooled, as one record's, and the rank test and the interval see them all.
    // (Figures of 0 have no logs: their sides are pooled, as they were before.)
    const bool positive = std::all_of(b.begin(), b.end(), [](double x) { return x > 0; }) &&
                          std::all_of(k.begin(), k.end(), [](double x) { return x > 0; });
    c.baselineRecordsDiffer = c.contenderRecordsDiffer =
        positive && RecordsDiffer(baseline, contender);
    if (c.baselineRecordsDiffer || c.contenderRecordsDiffer) {
        // Records differ beyond their processes: the time slots are the units of both sides (a
        // side's processes would hide its own slot's effect), a test and an interval of one
        // statistic over them, which with a few records a side a rank test cannot give. A side
        // of one record is one slot, with the other side's spread between slots.
        c.baselineRecordsDiffer = c.contenderRecordsDiffer = true;
        const std::vector<double> bu = UnitFigures(baseline, true),
                                  ku = UnitFigures(contender, true);
        const double borrowed = bu.size() < 2   ? OneRecordsVariance(contender, int(b.size()))
                                : ku.size() < 2 ? OneRecordsVariance(baseline, int(k.size()))
                                                : 0;
        const Welch w = WelchOfLogs(bu, ku, alpha, borrowed);
        c.pValue = w.p;
        c.ciLow = w.low;
        c.ciHigh = w.high;
        // The ratio the interval and the test are of, and the side figures it is of: the
        // geometric means of the units, not the medians of the processes (whose ratio could
        // lie outside the interval).
        c.baselineFigure = w.baseline;
        c.contenderFigure = w.contender;
        c.ratio = w.contender / w.baseline;
    } else {
        const auto pooled = [](const RecordResults& side) {
            ProcessResults all;
            for (const ProcessResults& record : side)
                all.insert(all.end(), record.begin(), record.end());
            return RecordResults{all};
        };
        Interval ci = BootstrapRatioInterval(pooled(baseline), pooled(contender), 2000, alpha);
        if (c.baselineRecords == 1 && c.contenderRecords == 1 && ci.low > 0 && c.ratio > 0 &&
            slotSpread > 0) {
            // One time slot a side: its effect is in both figures and no spread shows it. The
            // interval takes what records of a shared host moved between slots (`slotSpread`,
            // each side's slot), in log space beside the processes' stray.
            const boost::math::normal_distribution<double> z;
            const double slots = boost::math::quantile(boost::math::complement(z, alpha / 2)) *
                                 slotSpread * std::sqrt(2.0);
            c.driftAssumed = true;
            const double r = std::log(c.ratio);
            const auto widened = [&](double end) {
                const double h = std::log(end) - r;
                return std::exp(r + std::copysign(std::hypot(h, slots), h));
            };
            ci = {widened(ci.low), widened(ci.high)};
        }
        c.ciLow = ci.low;
        c.ciHigh = ci.high;
        c.pValue = MannWhitneyP(b, k);
    }
    c.verdict = Decide(c, threshold, alpha, false);
    return c;
}

Comparison CompareOnceEach(const std::vector<double>& baseline,
                           const std::vector<double>& contender, double threshold,
                           bool lowerIsBetter, double alpha, double slotSpread) {
    RequireFinite(RecordResults{ProcessResults{baseline}}, "a comparison");
    RequireFinite(RecordResults{ProcessResults{contender}}, "a comparison");
    Comparison c;
    c.threshold = threshold;
    c.ciLow = c.ciHigh = c.pValue = std::nan("");
    c.baselineRecords = c.baselineProcesses = int(baseline.size());
    c.contenderRecords = c.contenderProcesses = int(contender.size());
    c.baselineRecordsDiffer = c.contenderRecordsDiffer = true; // each record a unit
    c.baselineFigure = MedianOf(baseline);
    c.contenderFigure = MedianOf(contender);
    c.ratio = c.baselineFigure > 0 ? c.contenderFigure / c.baselineFigure : std::nan("");
    c.spread = std::fmax(SpreadOf(baseline), SpreadOf(contender));
    const auto positive = [](const std::vector<double>& v) {
        return std::all_of(v.begin(), v.end(), [](double x) { return x > 0; });
    };
    if (baseline.size() < 2 || contender.size() < 2) {
        c.reason = "one record a side measured it once: two or more a side tell its spread";
        return c;
    }
    if (!positive(baseline) || !positive(contender)) {
        c.reason = "a figure of 0";
        return c;
    }
    const Welch w = WelchOfLogs(baseline, contender, alpha);
    c.pValue = w.p;
    c.ciLow = w.low;
    c.ciHigh = w.high;
    // The ratio the interval and the test are of, and the side figures it is of.
    c.baselineFigure = w.baseline;
    c.contenderFigure = w.contender;
    c.ratio = w.contender / w.baseline;
    if (slotSpread > 0) {
        // The units share each side's one time slot: its drift, which none of them shows, is
        // beside their stray, as in Compare's one record a side.
        const boost::math::normal_distribution<double> z;
        const double slots = boost::math::quantile(boost::math::complement(z, alpha / 2)) *
                             slotSpread * std::sqrt(2.0);
        const double r = std::log(c.ratio);
        const auto widened = [&](double end) {
            const double h = std::log(end) - r;
            return std::exp(r + std::copysign(std::hypot(h, slots), h));
        };
        c.ciLow = widened(c.ciLow);
        c.ciHigh = widened(c.ciHigh);
        c.driftAssumed = true;
    }
    c.verdict = Decide(c, threshold, alpha, lowerIsBetter);
    return c;
}

} // namespace kinetra
