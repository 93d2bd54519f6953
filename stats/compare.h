// Comparing two machines' single results, process by process: pure functions of their inputs.
//
// A machine's pace changes from one process to the next (placement, frequency, what else
// runs) far more than from one run to the next inside a process, so the results of one
// process say little about the next. Every figure here is therefore built on processes: a
// process's figure is the median of its single results, a side's the median of its
// processes' figures, and the interval and the rank test see the spread between processes.
//
// Every function REQUIRES finite values and throws std::domain_error otherwise.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace kinetra {

// One record's single results, per process (each inner list one process, in the order run).
using ProcessResults = std::vector<std::vector<double>>;
// One side's, record by record: several records of one machine, made at different times,
// see its pace change between them, which the processes of one record, made within seconds,
// cannot.
using RecordResults = std::vector<ProcessResults>;

// Two-sided p-value of the Mann-Whitney U test that the two samples come from one
// distribution: exact where there are no ties and the samples are small (m * n <= 2500),
// else the normal approximation with tie and continuity corrections. 1 when a sample is empty.
double MannWhitneyP(const std::vector<double>& a, const std::vector<double>& b);

// The median of as many results drawn with replacement from `sorted` (ascending, not empty)
// as it holds: drawn from the order statistics' own distribution, in a few draws whatever
// their count, exactly as likely to be each value as when the results are drawn one by one.
double MedianOfDraws(const std::vector<double>& sorted, std::mt19937_64& random);

// The median of a sample (0 when it is empty).
double MedianOf(std::vector<double> values);

// A side's figure: the median of its processes' medians (processes without results left out).
double SideFigure(const RecordResults& side);

// A 95 % percentile-bootstrap interval of SideFigure(contender) / SideFigure(baseline), from
// `resamples` resamplings of each side in stages (its records with replacement, then the
// processes within each drawn record, then the runs within each drawn process), each side's
// spread widened for the few units it resampled, with a fixed seed: the same inputs give the
// same interval.
struct Interval {
    double low, high;
};
// `alpha`: the interval leaves out alpha / 2 on either side (0.05: the 95 % interval).
Interval BootstrapRatioInterval(const RecordResults& baseline, const RecordResults& contender,
                                int resamples = 2000, double alpha = 0.05);
inline Interval BootstrapRatioInterval(const ProcessResults& baseline,
                                       const ProcessResults& contender, int resamples = 2000,
                                       double alpha = 0.05) {
    return BootstrapRatioInterval(RecordResults{baseline}, RecordResults{contender}, resamples,
                                  alpha);
}

// Faster, slower or same are verdicts; inconclusive says the processes spread too far to
// tell a difference of the threshold; unknown that the data for a verdict are missing.
enum class Verdict { Faster, Slower, Same, Inconclusive, Unknown };
const char* VerdictName(Verdict v); // "faster", "slower", "same", "inconclusive", "unknown"

struct Comparison {
    double ratio = 0; // contender / baseline: side figures, or averages when unknown
    // The side figures the ratio is of: the median of each side's process figures, or the
    // averages where a side has too few results; where a side is compared by its records,
    // the geometric mean of each side's units, the figure Welch's interval is of.
    double baselineFigure = 0, contenderFigure = 0;
    double ciLow = 0, ciHigh = 0; // not a number when unknown
    double pValue = 0;            // of the rank test over the processes' figures; NaN: unknown
    Verdict verdict = Verdict::Unknown;
    // How far a side's processes spread: (largest - smallest figure) / median figure, of the
    // wider side; not a number when neither side has two processes.
    double spread = 0;
    int baselineProcesses = 0, contenderProcesses = 0;
    int baselineRecords = 0, contenderRecords = 0; // with results
    // Whether the sides are compared by their records' figures, as time slots (where the
    // records of either side differ by more than their processes do: then both are, and a
    // side of one record takes the other's spread between records), or by their processes'
    // pooled. The two are set together; a report may still name them side by side.
    bool baselineRecordsDiffer = false, contenderRecordsDiffer = false;
    std::string reason{}; // why the verdict is unknown
    // One record a side: the interval rests on a drift between their time slots that no
    // record shows (kAssumedSlotSpread), not on one measured.
    bool driftAssumed = false;
    double threshold = 0; // the noise band the verdict was decided with
};
inline constexpr int kMinResultsToCompare = 5;   // single results a side
inline constexpr int kMinProcessesToCompare = 3; // processes a side, to see their spread
// The smallest two-sided p the rank test can reach with n processes against m (no ties): twice
// one order in C(n + m, n). Under 0.05 from 4 against 4, and 5 against 3, on.
double SmallestRankP(int n, int m);
// How far (sd in log) a machine's pace is assumed to move between the time slots of two
// records where nothing shows it: with one record a side the interval takes this spread for
// each side's slot, and the comparison says it rests on it (Comparison::driftAssumed). On a
// shared host the records of one machine moved by 3.1 % between slots (1.6 to 1.9 % between
// the processes of one record) and a fleet node's hourly runs by 3.2 %; a quiet machine's by
// 0.05 to 0.12 %. Taken smaller, one record a side read a machine 0.9 as fast as `same`.
inline constexpr double kAssumedSlotSpread = 0.03;
// How far above 1 a further record's ratio to the mean of n records lies, at most, with
// `coverage` (two-sided): the prediction interval's t(n - 1) sd sqrt(1 + 1/n) of log figures
// whose standard deviation is sd, as exp() - 1. REQUIRES: n at least 2.
double PredictionBand(double sd, int n, double coverage = 0.95);
// Whether the records of either side differ by more than their processes do: the analysis of
// variance of the processes' log figures (REQUIRES: all above 0) by record within each side,
// one F test of both sides' between-record spread (each around its own side's mean, so a
// difference between the sides is not taken for one between records) against their pooled
// spread within records, at the level 0.5. Pooled, the few records of each side give the test
// their degrees of freedom together; a side may be empty.
bool RecordsDiffer(const RecordResults& baseline, const RecordResults& contender);
// The narrowest a 1 - alpha interval of a ratio against `records` baseline records whose log
// figures spread by sd can be (in log, either way), however many slots the other side brings:
// Student's t on records - 1 degrees of freedom times sd / sqrt(records). REQUIRES: records
// at least 2.
double LeastHalfWidth(double sd, int records, double alpha);
// The same against one baseline record whose slot is taken to drift by sd (the other side's
// spread between its slots), however many slots the other side brings: the normal quantile
// times sd.
double LeastOneSlotHalfWidth(double sd, double alpha);
// The noise band's default: records of one busy cloud machine made a minute apart differ by
// up to 11 % (its host's load moves them all), more than its processes within one record.
inline constexpr double kDefaultThreshold = 0.10;

// Larger is better for every figure here, so a ratio above 1 is faster.
// - unknown: a side has fewer than kMinResultsToCompare results (the ratio is then that of
//   the averages) or fewer than kMinProcessesToCompare processes (the ratio of the figures),
//   or too few processes for the rank test ever to reach 0.05 (SmallestRankP);
// - faster / slower: the test is significant at 0.05 and the interval lies wholly above
//   1 + threshold / below 1 - threshold: the difference is beyond the noise and beyond the
//   threshold. The test and the interval see one kind of unit on both sides: the processes,
//   pooled over their records where no side's records differ by more than their processes do
//   (the rank test and the bootstrap), or the records where they do, as time slots whose own
//   effect is in each record's figure (Welch's test of the log figures, whose few degrees of
//   freedom are what several records that differ can tell; a side of one record is one slot,
//   with the variance of the other side's records);
// - same: the interval lies inside 1 +- threshold (any difference is below the threshold);
// - inconclusive: neither; the noise between processes is too wide to tell.
// `alpha`: the level of the rank test and of the interval (1 - alpha); a sequential gate that
// looks several times spends a part of 0.05 at each look (GateAlpha). `slotSpread`: with one
// record a side, the drift (sd in log) each record's time slot is taken to have, which no
// record shows (kAssumedSlotSpread; 0 for processes that shared one slot, as in a simulation).
Comparison Compare(const RecordResults& baseline, const RecordResults& contender,
                   double baselineAverage, double contenderAverage, double threshold,
                   double alpha = 0.05, double slotSpread = kAssumedSlotSpread);
inline Comparison Compare(const ProcessResults& baseline, const ProcessResults& contender,
                          double baselineAverage, double contenderAverage, double threshold,
                          double alpha = 0.05, double slotSpread = kAssumedSlotSpread) {
    return Compare(RecordResults{baseline}, RecordResults{contender}, baselineAverage,
                   contenderAverage, threshold, alpha, slotSpread);
}

// Figures measured once a record (a storage profile's rate or latency over its seconds): each
// record is a unit, and the sides' medians are compared by Welch's test of their logs, with
// the interval of that one statistic, decided as Compare decides. `lowerIsBetter`: a latency,
// faster where the ratio is under 1 - threshold. Unknown with fewer than two records a side
// (a figure measured once tells no spread) or a figure that is not above 0. The ratio is the
// statistic the interval is of: the geometric means' (the figures too). `slotSpread`: where
// the units are windows of one record a side, which share their record's time slot, the drift
// each slot is taken to have (kAssumedSlotSpread), widening the interval as Compare's of one
// record a side; 0 where the units are records, slots of their own.
Comparison CompareOnceEach(const std::vector<double>& baseline,
                           const std::vector<double>& contender, double threshold,
                           bool lowerIsBetter, double alpha = 0.05, double slotSpread = 0);

// The level of each of `looks` looks of a gate that compares again after every batch, so that
// the chance of any wrong verdict over all of them stays within `overall`: Bonferroni's split,
// overall / looks, which holds whatever the looks' dependence (the looks share their earlier
// processes), at the price of some power beside a tuned group-sequential boundary.
double GateAlpha(int looks, double overall = 0.05);

} // namespace kinetra
