/*
 * Sorts the files named on the command line into a baseline and one or more contenders, compares
 * each contender with the baseline, prints the report and turns its verdicts into an exit code.
 * RunCompare drives it: the options are parsed first, then AddCompareInput folds each file into
 * its side's CompareInput, where averages, single results, storage records and notes on the
 * machines gather. AutoThresholds must run next, on the complete baseline, because it replaces the
 * NaN that stands for "auto" with a usable fraction before CompareInputs and CompareStorage read
 * the thresholds. Bad input leaves as an InputError from whichever step meets it, and RunCompare
 * reports it and gives up the whole run.
 */
#include "cli/compare/compare.h"

#include "bench/catalogue.h"
#include "cli/command/command.h"
#include "cli/command/exit_codes.h"
#include "cli/record/reader.h"
#include "cli/report/common.h"
#include "platform/core/cfile.h"
#include "platform/linux/machine.h"
#include "results/results_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kinetra {

namespace {

// The side's mean of its files' averages of test `t`, with `average` added.
void AddAverage(CompareInput& side, int t, double average) {
    // n is the count before this one, as the increment is postfix. With one average of 10 held,
    // adding 20 gives (10 * 1 + 20) / 2 = 15. For the first one n is 0, so the old value drops
    // out.
    const int n = side.figures[t].averaged++;
    // In the wider long double: the sum of two averages near the largest double is not one.
    side.figures[t].average =
        double((static_cast<long double>(side.figures[t].average) * n + average) / (n + 1));
}

} // namespace

// Takes one file into the side, telling the two kinds apart by size and content: a results file
// gives averages only, a record goes on to AddRecord. The side's paths, name and count change
// before the content is checked, so after an InputError the side is half filled and must be
// dropped, as RunCompare does.
void AddCompareInput(const std::string& path, CompareInput& side) {
    std::string text, error;
    if (!platform::ReadRegularFile(path, kMaxRecordBytes, text, error))
        throw InputError(path + ": " + error);
    // The first path is kept apart because the name is built anew with each file.
    if (side.files == 0)
        side.first = path;
    side.paths.push_back(path);
    // Must come before the count goes up: files still holds the number of earlier files, so the
    // second file of a side gives "a.json and 1 more".
    side.name =
        side.files == 0 ? path : side.first + " and " + std::to_string(side.files) + " more";
    ++side.files;
    // Forty bytes of text are no results file (five doubles hold zero bytes or others outside
    // printable text all but always) but a record or report cut short: read as one.
    const bool textOnly = std::all_of(text.begin(), text.end(), [](char c) {
        // Bytes of 0x80 and above fail here whether char is signed (negative, below 0x20) or
        // unsigned (above 0x7e), so they count as not text.
        return (c >= 0x20 && c <= 0x7e) || c == '\n' || c == '\r' || c == '\t';
    });
    if (text.size() == kResultsFileBytes && !textOnly) {
        // A results file: its five averages, no single results.
        unsigned char bytes[kResultsFileBytes];
        // The size check above makes the text exactly as long as the array, so the copy neither
        // overruns nor leaves bytes unset.
        std::memcpy(bytes, text.data(), sizeof bytes);
        const ResultsValues values = ResultsFromBytes(bytes);
        for (int t = 0; t < kTestCount; ++t) {
            const double v = values[std::size_t(t)];
            if (!std::isfinite(v) || v < 0)
                throw InputError(path + ": not a results file: the " +
                                 std::string(kTestInfo[t].key) +
                                 " value is not a number of 0 or more");
            // A test that never ran is saved as 0: it is not in the file's comparison.
            if (v != 0) {
                side.figures[t].present = true;
                side.figures[t].threads = 1;
                AddAverage(side, t, v);
            }
        }
        // Neither results nor recordsAveraged was touched: such a file weighs in the side's
        // average but adds nothing to the spread between processes or records.
        return;
    }
    RunRecord record;
    try {
        record = ParseRunRecord(text);
    } catch (const RecordError& e) {
        // Text under 64 bytes is more likely a results file of the wrong length than a record, so
        // the message then names the right size as well.
        throw InputError(path + ": " + e.what() +
                         (text.size() < 64 ? " (a results file is exactly 40 bytes)" : ""));
    }
    AddRecord(record, path, side);
}

// Adds a parsed record to the side: its display platform, notes on load and limits, storage
// profiles and tests. Figures are appended to what earlier files left, so the caps below hold for
// the side as a whole and the error names the file that crossed them.
void AddRecord(const RunRecord& record, const std::string& path, CompareInput& side) {
    // "mixed" stays once set, since no later platform equals it. A record that names no platform
    // leaves the side's as it is.
    if (!record.machine.platform.empty()) {
        if (!side.displayPlatform.empty() && side.displayPlatform != record.machine.platform)
            side.displayPlatform = "mixed";
        else
            side.displayPlatform = record.machine.platform;
    }
    // A copy, as the record is const and SetContention works the contention out from the tests'
    // figures into the machine it is given.
    MachineInfo machine = record.machine;
    SetContention(machine, record.tests);
    if (const std::string busy = BusyReason(machine); !busy.empty())
        side.busy.push_back(path + " ran on a busy machine: " + busy);
    const std::string limits = LimitsText(record.machine);
    side.limits = side.limits.empty() || side.limits == limits ? limits : "mixed";
    for (const RecordedStorageProfile& p : record.storage) {
        if (p.Failed())
            continue; // a window cut short
        // A linear search that keeps the slots in the order they were first seen, which is the
        // order CompareStorage gives its rows.
        auto slot = std::find_if(side.storage.begin(), side.storage.end(), [&p](const auto& s) {
            return s.profile == p.profile && s.direction == p.direction;
        });
        // The insertion may move the vector's elements, so the iterator has to be taken from its
        // result; the old one would no longer be valid.
        if (slot == side.storage.end())
            slot = side.storage.insert(slot, {p.profile, p.direction, {}});
        slot->records.push_back(p);
        if (slot->records.size() > kMaxSideProcesses)
            throw InputError(path + ": storage " + p.profile + ": more than " +
                             std::to_string(kMaxSideProcesses) + " records on this side");
    }
    for (const TestReport& t : record.tests) {
        if (!t.ran)
            continue;
        // On more threads the figures go to a slot of their own: all of a side's files must
        // have run the test on as many threads, or its results would mix different figures.
        const int index = SeriesSlot(*t.info, t.threads);
        // A thread count of 0 means that nothing has filled the slot yet. If one file ran a test
        // on 4 threads and the next on 8 and both fall in one slot, the second is refused here.
        if (side.figures[index].threads != 0 && side.figures[index].threads != t.threads)
            throw InputError(path + ": " + t.info->key + " ran on " + std::to_string(t.threads) +
                             " threads, in this side's other files on " +
                             std::to_string(side.figures[index].threads) +
                             ": a side's figures must be of one thread count");
        side.figures[index].threads = t.threads;
        side.figures[index].present = true;
        AddAverage(side, index, t.average);
        // Counts the record even if all its processes are set aside below. AutoThresholds compares
        // this count with the records that still give a figure.
        ++side.figures[index].recordsAveraged;
        // A process that other work took more than a little of is set aside: its figures are
        // of the host's neighbours as much as of the machine.
        // A record is one time slot; a gate's, one a batch (its processes' slots).
        CompareInput::Slot& slot = side.figures[index];
        // The record's kept processes grouped by time slot, in the order the slots first appear,
        // so that processes that ran together can be told from those that ran at other times.
        std::vector<std::pair<int, ProcessResults>> slots;
        // Where the current process's results begin in t.results, which holds all processes end to
        // end. With processRuns of 3 and 2, the first owns results 0 to 2 and the second 3 and 4.
        std::size_t at = 0;
        for (std::size_t p = 0; p < t.processRuns.size(); ++p) {
            const int n = t.processRuns[p];
            // A process without a recorded share gets NaN, and NaN > limit is false, so it is kept
            // rather than set aside.
            const double waited =
                p < t.processWaitShares.size() ? t.processWaitShares[p] : std::nan("");
            // Without recorded slots all processes fall into slot 0 and so form a single group.
            const int in = p < t.processSlots.size() ? t.processSlots[p] : 0;
            // Only the count and the sum of shares are kept of such a process; CompareInputs makes
            // the mean share from them for its note.
            if (waited > kDisturbedWaitShare) {
                ++slot.setAside;
                slot.setAsideShares += waited;
            } else {
                auto group = std::find_if(slots.begin(), slots.end(),
                                          [in](const auto& s) { return s.first == in; });
                if (group == slots.end())
                    group = slots.insert(slots.end(), {in, {}});
                group->second.emplace_back(t.results.begin() + std::ptrdiff_t(at),
                                           t.results.begin() + std::ptrdiff_t(at + n));
            }
            // Has to advance for processes set aside too, or the next process would be given their
            // results.
            at += std::size_t(n);
        }
        // Each time slot becomes an entry of its own in the side's results. A record with every
        // process set aside adds none, so results may have fewer entries than there were records.
        for (auto& [in, processes] : slots)
            slot.results.push_back(std::move(processes));
        // Counted over everything the side holds for this test so far, not just this record.
        // Processes set aside are not in results and do not count towards the caps.
        std::size_t processCount = 0, resultCount = 0;
        for (const ProcessResults& file : side.figures[index].results) {
            processCount += file.size();
            for (const std::vector<double>& process : file)
                resultCount += process.size();
        }
        // Never returns: it always throws, so the checks below need no else.
        const auto refuse = [&](std::size_t count, std::size_t most, const char* what) {
            throw InputError(path + ": " + t.info->key + ": " + std::to_string(count) + " " + what +
                             " on this side, more than the " + std::to_string(most) +
                             " compare takes");
        };
        if (processCount > kMaxSideProcesses)
            refuse(processCount, kMaxSideProcesses, "processes");
        if (resultCount > kMaxSideResults)
            refuse(resultCount, kMaxSideResults, "results");
    }
}

// Gives an empty string when there is nothing to say: the limits are alike, or one side has no
// text for them and no difference can be claimed.
std::string LimitsNote(const CompareInput& baseline, const CompareInput& contender) {
    if (baseline.limits.empty() || contender.limits.empty() || baseline.limits == contender.limits)
        return {};
    return "the sides ran under different limits: baseline " + baseline.limits + ", " +
           contender.name + " " + contender.limits;
}

// Reads a comma-separated list of fractions, each bare or as test=fraction, on top of the values
// already in out. It works on a copy, so a false return leaves out untouched.
bool ParseThresholds(const std::string& text, Thresholds& out) {
    Thresholds result = out;
    // Marks the tests given by name, so that a bare fraction does not overwrite them whatever the
    // order: "cpu=0.25,0.05" and "0.05,cpu=0.25" both give cpu 0.25 and the other compared tests
    // 0.05.
    std::array<bool, kCliTestCount> named{};
    std::size_t start = 0;
    do {
        // Without a further comma find gives npos, which min cuts to the end of the text, so the
        // last item needs no case of its own.
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        const std::size_t equals = item.find('=');
        const std::string value = equals == std::string::npos ? item : item.substr(equals + 1);
        // "auto": from the baseline's own spread between its records (AutoThresholds).
        double fraction = std::nan("");
        // For "auto" the fraction stays NaN, the mark AutoThresholds looks for. A NaN read as a
        // number cannot pass for it, since it fails fraction >= 0. 0 is allowed, 1 is not.
        if (value != "auto" && !(ReadNumber(value, fraction) && fraction >= 0 && fraction < 1))
            return false;
        if (equals == std::string::npos) {
            for (const CliTestEntry& e : kCliTests)
                if (e.compared && !named[std::size_t(e.test)])
                    result[e.test] = fraction;
        } else {
            const CliTestEntry* test = TestNamed(item.substr(0, equals));
            if (!test || !test->compared)
                return false;
            result[test->test] = fraction;
            named[std::size_t(test->test)] = true;
        }
        // Steps over the comma. The loop's <= lets a comma at the very end yield one more, empty
        // item, which is then judged like any other instead of being ignored.
        start = end + 1;
    } while (start <= text.size());
    out = result;
    return true;
}

// Gives a row for each contender and each series slot that at least one side has, grouped by
// contender. Pairs that cannot be compared still get a row, with NaN figures, an Unknown verdict
// and a caveat saying why, so that a missing test shows in the report instead of vanishing.
std::vector<CompareRow> CompareInputs(const CompareInput& baseline,
                                      const std::vector<CompareInput>& contenders,
                                      const Thresholds& thresholds, double alpha) {
    std::vector<CompareRow> rows;
    for (const CompareInput& c : contenders)
        for (int t = 0; t < kSeriesSlots; ++t) {
            if (!baseline.figures[t].present && !c.figures[t].present)
                continue;
            // Slots repeat the tests in blocks of kTestCount, so the remainder is the test. The
            // threads come from whichever side has the slot, the baseline first.
            CompareRow row{c.name,
                           t % kTestCount,
                           baseline.figures[t].present ? baseline.figures[t].threads
                                                       : c.figures[t].threads,
                           baseline.figures[t].present && c.figures[t].present,
                           {}};
            if (row.bothSides && baseline.figures[t].threads != c.figures[t].threads) {
                row.result.ratio = row.result.ciLow = row.result.ciHigh = row.result.pValue =
                    row.result.spread = std::nan("");
                row.result.verdict = Verdict::Unknown;
                row.caveat = std::to_string(baseline.figures[t].threads) + " threads against " +
                             std::to_string(c.figures[t].threads) + ": not compared";
            } else if (row.bothSides) {
                try {
                    // Compare gets both the single results and the averages, because a side made
                    // of results files has averages alone.
                    row.result = Compare(baseline.figures[t].results, c.figures[t].results,
                                         baseline.figures[t].average, c.figures[t].average,
                                         thresholds[kCliTests[t % kTestCount].test], alpha);
                } catch (const std::domain_error& e) {
                    // Rethrown as InputError, the type RunCompare catches, with the sides and the
                    // test added to the message.
                    throw InputError(baseline.name + " against " + c.name + ", " +
                                     kTestInfo[row.test].key + ": " + e.what());
                }
                const std::string& a = baseline.displayPlatform;
                const std::string& b = c.displayPlatform;
                // Graphics figures from different display platforms say more of the platform than
                // of the machine. Two "mixed" sides compare equal as strings but are no better
                // matched, hence the extra test. The ratio worked out above is kept; only the
                // verdict is withdrawn.
                if (kTestInfo[row.test].kind == TestKind::Svga && !a.empty() && !b.empty() &&
                    (a != b || a == "mixed")) {
                    row.result.verdict = Verdict::Unknown;
                    row.caveat = "display " + a + " against " + b;
                }
            } else {
                row.result.ratio = row.result.ciLow = row.result.ciHigh = row.result.pValue =
                    row.result.spread = std::nan("");
                row.result.verdict = Verdict::Unknown;
                row.caveat = "on one side only";
            }
            const CompareInput::Slot &b = baseline.figures[t], &k = c.figures[t];
            row.baselineSetAside = b.setAside;
            row.contenderSetAside = k.setAside;
            if (b.setAside + k.setAside > 0) {
                // Words one side's share of the note, empty if it set nothing aside. The
                // percentage is the mean over the processes: two with shares of 0.10 and 0.20 read
                // as 15 %.
                const auto side = [](const char* name, const CompareInput::Slot& s) {
                    return s.setAside == 0
                               ? std::string()
                               : std::to_string(s.setAside) + " " + name + " process" +
                                     (s.setAside == 1 ? "" : "es") + " (others took " +
                                     report::Number(100 * s.setAsideShares / s.setAside, 0) +
                                     " % of their runs' time)";
                };
                const std::string bs = side("baseline", b), ks = side("contender", k);
                const std::string which = bs + (bs.empty() || ks.empty() ? "" : ", ") + ks;
                // Too little left to decide: the machine's neighbours, not the machine. The
                // reason then says what was set aside; else the row does beside its verdict.
                if (row.result.verdict == Verdict::Unknown && row.caveat.empty())
                    row.caveat = "too few undisturbed processes left; set aside: " + which;
                else
                    row.setAside = "set aside as disturbed: " + which;
            }
            // An earlier caveat wins, being the more specific; only an Unknown that nothing above
            // explained takes the reason Compare gave.
            if (row.caveat.empty() && row.result.verdict == Verdict::Unknown)
                row.caveat = row.result.reason;
            // Set for every row, so that those never handed to Compare show their band as well.
            row.result.threshold = thresholds[kCliTests[t % kTestCount].test];
            rows.push_back(row);
        }
    return rows;
}

// Gives three rows for each profile and direction that a side has: its rate, p50 latency and p99
// latency. One threshold serves them all, as storage is a single test among the thresholds.
std::vector<StorageCompareRow> CompareStorage(const CompareInput& baseline,
                                              const std::vector<CompareInput>& contenders,
                                              double threshold, double alpha) {
    std::vector<StorageCompareRow> rows;
    using Slot = CompareInput::StorageSlot;
    // Returns null if the side lacks the profile and direction. The pointers stay valid because no
    // side's storage changes during the comparison.
    const auto find = [](const CompareInput& side, const Slot& s) {
        const auto k = std::find_if(side.storage.begin(), side.storage.end(), [&s](const Slot& o) {
            return o.profile == s.profile && o.direction == s.direction;
        });
        return k == side.storage.end() ? nullptr : &*k;
    };
    for (const CompareInput& c : contenders) {
        // The profiles of both sides, in the baseline's order, then the contender's own.
        std::vector<std::pair<const Slot*, const Slot*>> pairs;
        for (const Slot& b : baseline.storage)
            pairs.push_back({&b, find(c, b)});
        for (const Slot& k : c.storage)
            if (!find(baseline, k))
                pairs.push_back({nullptr, &k});
        for (const auto& [b, k] : pairs) {
            // Each pair has at least one side that is not null, so this always has a slot to take
            // the profile and direction from.
            const Slot& any = b ? *b : *k;
            // A profile's rate as it is quoted: MB/s of large I/Os, IOPS of small ones.
            const bool iops = QuotedInIops(any.profile);
            // Names a figure by pointers to members, so that one loop reads all three from a
            // window or from a whole record. A rate is worked out by a method of the window, a
            // latency is a plain field; exactly one of window and latency is set.
            struct Figure {
                const char* name;
                bool lowerIsBetter;
                double (StorageWindow::*window)() const; // a window's, for a rate
                double StorageWindow::*latency;          // else a window's latency
                double RecordedStorageProfile::*record;  // a record's
            };
            const Figure figures[] = {
                {iops ? "IOPS" : "MiB/s", false,
                 iops ? &StorageWindow::Iops : &StorageWindow::MibPerSecond, nullptr,
                 iops ? &RecordedStorageProfile::iops : &RecordedStorageProfile::mibPerSecond},
                {"p50", true, nullptr, &StorageWindow::latencyP50,
                 &RecordedStorageProfile::latencyP50},
                {"p99", true, nullptr, &StorageWindow::latencyP99,
                 &RecordedStorageProfile::latencyP99},
            };
            // One record a side: its windows are the units; more: the records, each its
            // windows' median.
            const auto windowed = [](const Slot* slot) {
                return slot && slot->records.size() == 1 &&
                       !FiguresOf(slot->records.front()).windows.empty();
            };
            // Both sides must qualify, or windows would be weighed against whole records. One
            // record against three is therefore compared by records, even if all have windows.
            const bool byWindows = windowed(b) && windowed(k);
            for (const Figure& f : figures) {
                // The side's sample for this figure, one value a window or one a record. A lone
                // record with five windows gives five values when compared by windows.
                const auto values = [&](const Slot& slot) {
                    std::vector<double> v;
                    for (const RecordedStorageProfile& r : slot.records) {
                        const std::vector<StorageWindow> windows = FiguresOf(r).windows;
                        if (!byWindows || windows.empty())
                            v.push_back(r.*f.record);
                        else
                            for (const StorageWindow& w : windows)
                                v.push_back(f.window ? (w.*f.window)() : w.*f.latency);
                    }
                    return v;
                };
                StorageCompareRow row{c.name,
                                      any.profile,
                                      any.direction,
                                      f.name,
                                      f.lowerIsBetter,
                                      {},
                                      byWindows ? "windows" : "records"};
                if (b && k) {
                    // Windows of one record a side share its slot: its drift is assumed.
                    row.result = CompareOnceEach(values(*b), values(*k), threshold, f.lowerIsBetter,
                                                 alpha, byWindows ? kAssumedSlotSpread : 0);
                    // The reason is put in terms of windows here, with the option that gives more
                    // of them, since CompareOnceEach is handed bare numbers and does not know what
                    // they count.
                    if (byWindows && row.result.verdict == Verdict::Unknown &&
                        (row.result.baselineProcesses < 2 || row.result.contenderProcesses < 2))
                        row.result.reason = "a side has one window of it: two or more "
                                            "(--storage-runs) tell its spread";
                } else {
                    // With one side only there is nothing to set against it, but its own median is
                    // still reported; the absent side's is NaN.
                    row.result.ratio = row.result.ciLow = row.result.ciHigh = row.result.pValue =
                        row.result.spread = std::nan("");
                    row.result.baselineFigure = b ? MedianOf(values(*b)) : std::nan("");
                    row.result.contenderFigure = k ? MedianOf(values(*k)) : std::nan("");
                    row.result.reason =
                        b ? "on the baseline's side only" : "on the contender's side only";
                    row.result.threshold = threshold;
                }
                // Counts records in either mode, so a comparison by windows shows 1 for each side
                // however many windows it used.
                row.result.baselineRecords = b ? int(b->records.size()) : 0;
                row.result.contenderRecords = k ? int(k->records.size()) : 0;
                rows.push_back(row);
            }
        }
    }
    return rows;
}

// The sample standard deviation, dividing by n - 1. On logarithms it is close to a relative
// spread: logs of 0 and 0.10 have mean 0.05 and squares summing to 0.005, which gives about 0.071,
// or 7 %. Fewer than two values have no spread and give 0.
double SpreadOfLogs(const std::vector<double>& logs) {
    if (logs.size() < 2)
        return 0;
    double mean = 0, squares = 0;
    for (double l : logs)
        mean += l;
    mean /= double(logs.size());
    for (double l : logs)
        squares += (l - mean) * (l - mean);
    return std::sqrt(squares / double(logs.size() - 1));
}

// Returns the spread together with the number of figures it rests on, which may be smaller than
// the number of entries: those without a positive figure are left out, as they have no logarithm.
std::pair<double, int> RecordSpread(const CompareInput& side, int slot) {
    std::vector<double> logs;
    for (const ProcessResults& record : side.figures[std::size_t(slot)].results)
        if (const double figure = SideFigure({record}); figure > 0)
            logs.push_back(std::log(figure));
    return {SpreadOfLogs(logs), int(logs.size())};
}

// Settles each threshold that is still NaN and leaves the fractions the user gave alone. The
// returned text tells, test by test, which band was chosen and from what; it is empty if none was
// left to choose or only tests without baseline figures were.
std::string AutoThresholds(const CompareInput& baseline, Thresholds& thresholds) {
    std::string said;
    for (const CliTestEntry& e : kCliTests) {
        if (!e.compared)
            continue;
        double& band = thresholds[e.test];
        if (!std::isnan(band))
            continue;
        // Set before any of the exits below, so that no path leaves a NaN behind for the
        // comparisons.
        band = kDefaultThreshold;
        // Storage's figures are once a record, not of processes: it keeps the default.
        const int t = e.info ? SeriesSlot(*e.info, 1) : -1;
        if (t < 0 || !baseline.figures[std::size_t(t)].present)
            continue;
        // The test's records on one thread: each record's figure, the median of its
        // processes' figures.
        const auto [sd, records] = RecordSpread(baseline, t);
        const std::string key = e.key;
        // Too few records to judge a spread by: the default band stays, and the text says how many
        // there were. Results files count for nothing here, having no single results.
        if (records < int(kMinAutoRecords)) {
            // Records whose every process was set aside give no figure of their own.
            const int given = baseline.figures[std::size_t(t)].recordsAveraged;
            said += (said.empty() ? "" : "; ") + key + " " + report::Number(100 * band, 0) +
                    " % (" +
                    (given > records ? std::to_string(records) + " of " + std::to_string(given) +
                                           " baseline records with processes not set aside"
                                     : std::to_string(records) + " baseline records") +
                    ", auto needs " + std::to_string(kMinAutoRecords) + ")";
            continue;
        }
        // A new record against the baseline's mean strays by sd * sqrt(1 + 1/n), with the sd
        // itself only estimated from n records: Student's t on n - 1 degrees of freedom holds
        // 95 % of what the machine's own records do (2 sd held 81 % with 3 records).
        band = std::clamp(PredictionBand(sd, records), kMinAutoThreshold, 0.5);
        // Bands under 10 % are shown with one decimal, as 6.4 %, and wider ones without, as 12 %.
        said += (said.empty() ? "" : "; ") + key + " " +
                report::Number(100 * band, band < 0.1 ? 1 : 0) + " % (" + std::to_string(records) +
                " records spread " + report::Number(100 * sd, 1) + " %)";
    }
    return said;
}

// Splits the operands into sides, the baseline first. Without "vs" each file is a side of its own;
// with it, "a b vs c" gives the sides {a, b} and {c}. A file that is itself called vs has to be
// given as ./vs.
std::vector<std::vector<std::string>> CompareSides(const std::vector<std::string>& files) {
    std::vector<std::vector<std::string>> sides;
    bool grouped = false;
    for (const std::string& f : files)
        grouped = grouped || f == "vs";
    if (!grouped) {
        for (const std::string& f : files)
            sides.push_back({f});
        return sides;
    }
    // The first side is opened ahead of the loop, so back() always has one to add to. A "vs" at
    // either end or two in a row leave an empty side, which ParseCompareOptions refuses.
    sides.emplace_back();
    for (const std::string& f : files)
        if (f == "vs")
            sides.emplace_back();
        else
            sides.back().push_back(f);
    return sides;
}

namespace {

const Option<CompareOptions> kCompareOptions[] = {
    ThresholdOption<CompareOptions>(
        "the noise band: no verdict of faster or slower within 1 +- FRACTION (default: 0.10); "
        "per test as cpu=0.25,fpu=0.03 (the others keep the default, or a fraction given "
        "beside them); auto: each test's from the baseline's spread between its records"),
    FormatOption<CompareOptions, CompareFormats>("table, json, csv or markdown (default: table)"),
    FailOnSlowerOption<CompareOptions>("exit 3 when a test is slower"),
    FailOnUncertainOption<CompareOptions>("exit 4 when a verdict is inconclusive or unknown"),
    ColourOption<CompareOptions>(),
    {{"help", 'h', nullptr, "show this help"}, SetFlag<CompareOptions, &CompareOptions::help>},
};

// Built on the first call and then kept, so parsing and listing the options share one table.
const OptionTable<CompareOptions>& CompareTable() {
    static const OptionTable<CompareOptions> table(kCompareOptions);
    return table;
}

} // namespace

std::span<const OptionDecl> CompareOptionDecls() {
    return CompareTable().Decls();
}

// Does not throw for bad usage itself but returns the message in error. The operands are looked at
// only if the options were good and help was not asked for, so --help works without any files.
CompareOptions ParseCompareOptions(int argc, char* const* argv) {
    CompareOptions o;
    std::vector<std::string> operands;
    o.error = CompareTable().Apply(o, argc, argv, operands);
    if (o.error.empty() && !o.help) {
        o.sides = CompareSides(operands);
        bool emptySide = false;
        for (const std::vector<std::string>& side : o.sides)
            emptySide = emptySide || side.empty();
        if (o.sides.size() < 2 || emptySide)
            o.error = "compare needs a baseline and a contender";
    }
    return o;
}

// Slower is checked before uncertain, so with both options set and both kinds present the exit
// code is that of slower. Verdicts whose option is off do not affect the result.
int CompareExit(const CompareReport& report, const VerdictSettings& verdict) {
    // What decided a failing exit, in one line: the tests and their verdicts.
    std::string slower, uncertain;
    const auto count = [&](const std::string& what, const std::string& contender, Verdict v) {
        // The contender is named only if there are several; with one it would be the same in every
        // entry.
        const std::string test =
            what + (report.contenders.size() > 1 ? " (" + contender + ")" : "");
        if (v == Verdict::Slower)
            slower += (slower.empty() ? "" : ", ") + test;
        if (v == Verdict::Unknown || v == Verdict::Inconclusive)
            uncertain += (uncertain.empty() ? "" : ", ") + test + " " + VerdictName(v);
    };
    for (const CompareRow& r : report.rows)
        count(std::string(kTestInfo[r.test].key) +
                  (r.threads > 1 ? " x" + std::to_string(r.threads) : ""),
              r.contender, r.result.verdict);
    for (const StorageCompareRow& r : report.storageRows)
        count("storage " + r.profile + " " + r.direction + " " + r.figure, r.contender,
              r.result.verdict);
    if (verdict.failOnSlower && !slower.empty()) {
        Complain(std::string("compare: slower: ") + slower);
        return exit_code::kSlower;
    }
    if (verdict.failOnUncertain && !uncertain.empty()) {
        Complain(std::string("compare: not decided: ") + uncertain);
        return exit_code::kUncertain;
    }
    return exit_code::kOk;
}

// Any value but "auto" and "always" means no colour. Under "auto", a NO_COLOR that is set but
// empty counts as not set, and output that is no terminal stays plain.
bool ColourWanted(const std::string& when, bool toStandardOutput) {
    if (when != "auto")
        return when == "always";
    const char* none = std::getenv("NO_COLOR");
    return (!none || !*none) && toStandardOutput && platform::StandardOutputIsTerminal();
}

int RunCompare(int argc, char** argv, const std::string& help) {
    const CompareOptions options = ParseCompareOptions(argc, argv);
    if (!options.error.empty()) {
        Complain(std::string(options.error) + " (see kinetra-cli compare --help)");
        return exit_code::kUsage;
    }
    if (options.help) {
        std::fputs(help.c_str(), stdout);
        return exit_code::kOk;
    }
    const std::vector<std::vector<std::string>>& sides = options.sides;
    CompareInput baseline;
    std::vector<CompareInput> contenders;
    std::vector<CompareRow> rows;
    std::vector<StorageCompareRow> storageRows;
    std::string autoBands;
    try {
        for (std::size_t s = 0; s < sides.size(); ++s) {
            // The reference is used only within this turn of the loop: the next emplace_back may
            // move the contenders elsewhere.
            CompareInput& side = s == 0 ? baseline : contenders.emplace_back();
            for (const std::string& file : sides[s])
                AddCompareInput(file, side);
        }
        // A copy, because the options are const and AutoThresholds writes the bands it finds into
        // it.
        Thresholds thresholds = options.verdict.thresholds;
        autoBands = AutoThresholds(baseline, thresholds);
        rows = CompareInputs(baseline, contenders, thresholds);
        // Storage given as "auto" holds the default band by now, as AutoThresholds has no spread
        // to work from for it.
        storageRows = CompareStorage(baseline, contenders, thresholds[CliTest::Storage]);
    } catch (const InputError& e) {
        Complain(e.what());
        return exit_code::kUsage;
    }
    const CompareReport report{baseline,
                               contenders,
                               std::move(rows),
                               std::move(storageRows),
                               ColourWanted(options.verdict.colour),
                               autoBands};
    std::fputs(FindFormat(CompareFormats(), options.format)->write(report).c_str(), stdout);
    // Comes after the report is written, so a failing exit code still leaves the full report on
    // standard output.
    return CompareExit(report, options.verdict);
}

} // namespace kinetra
