// Compare on a seeded simulation of time slots and processes: a machine's pace moves between
// slots (records made minutes apart, a gate's batches) by `slot` (sd in log) and between the
// processes of a slot by `process`; each process's runs lie 0.5 % around its pace. For each
// shape of comparison (records a side) and each slot spread it prints, over many pairs:
// - A/A with no band: the share of faster or slower verdicts (the test's level, goal <= 5 %)
//   and of intervals holding 1 (goal >= 93 %);
// - the printed ratio inside its interval (goal: always);
// - true 0.9 and 0.8 against a 5 % band: the share found slower (the power).
// Usage: build/perf/slots [PAIRS] [SLOT]   (default 400 pairs a cell, every slot spread)
#include "stats/compare.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

kinetra::RecordResults Side(std::mt19937_64& random, int slots, int processes, double level,
                            double slot, double process) {
    std::normal_distribution<double> z(0, 1);
    kinetra::RecordResults side;
    for (int s = 0; s < slots; ++s) {
        const double pace = level * std::exp(slot * z(random));
        kinetra::ProcessResults& record = side.emplace_back();
        for (int p = 0; p < processes; ++p) {
            const double at = pace * std::exp(process * z(random));
            std::vector<double> runs;
            for (int r = 0; r < 5; ++r)
                runs.push_back(at * std::exp(0.005 * z(random)));
            record.push_back(runs);
        }
    }
    return side;
}

} // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 400;
    const double onlySlot = argc > 2 ? std::atof(argv[2]) : -1; // one slot spread alone
    struct Shape {
        const char* name;
        int baselineSlots, contenderSlots, processes;
    };
    const Shape shapes[] = {{"1 v 1 record of 8", 1, 1, 8},
                            {"3 v 1 records of 8", 3, 1, 8},
                            {"3 v 3 records (batches) of 8", 3, 3, 8},
                            {"5 v 5 records of 8", 5, 5, 8}};
    const double process = 0.03;
    std::printf("process spread %.2f (sd in log), %d pairs a cell\n", process, pairs);
    std::printf("%-28s %5s %10s %10s %10s %10s %10s\n", "shape", "slot", "A/A wrong", "holds 1",
                "ratio in", "0.9 found", "0.8 found");
    bool met = true;
    std::mt19937_64 random(20270102);
    for (const Shape& shape : shapes) {
        for (double slot : {0.0, 0.01, 0.02, 0.04}) {
            if (onlySlot >= 0 && slot != onlySlot)
                continue;
            int wrong = 0, holds = 0, inside = 0, found9 = 0, found8 = 0, comparisons = 0;
            for (int i = 0; i < pairs; ++i) {
                const auto side = [&](int slots, double level) {
                    return Side(random, slots, shape.processes, level, slot, process);
                };
                const kinetra::RecordResults base = side(shape.baselineSlots, 100);
                const kinetra::Comparison aa =
                    kinetra::Compare(base, side(shape.contenderSlots, 100), 0, 0, 0);
                wrong += aa.verdict == kinetra::Verdict::Faster ||
                         aa.verdict == kinetra::Verdict::Slower;
                holds += aa.ciLow <= 1 && 1 <= aa.ciHigh;
                const kinetra::Comparison nine = kinetra::Compare(
                                              base, side(shape.contenderSlots, 90), 0, 0, 0.05),
                                          eight = kinetra::Compare(
                                              base, side(shape.contenderSlots, 80), 0, 0, 0.05);
                for (const kinetra::Comparison* c : {&aa, &nine, &eight}) {
                    inside += c->ciLow <= c->ratio && c->ratio <= c->ciHigh;
                    ++comparisons;
                }
                found9 += nine.verdict == kinetra::Verdict::Slower;
                found8 += eight.verdict == kinetra::Verdict::Slower;
            }
            const auto pct = [&](int n, int of) { return 100.0 * n / of; };
            std::printf("%-28s %5.2f %9.1f%% %9.1f%% %9.1f%% %9.1f%% %9.1f%%\n", shape.name, slot,
                        pct(wrong, pairs), pct(holds, pairs), pct(inside, comparisons),
                        pct(found9, pairs), pct(found8, pairs));
            const bool seen = shape.baselineSlots + shape.contenderSlots > 2 || slot == 0;
            if (seen && (wrong > pairs * 5 / 100 + 2 || holds < pairs * 93 / 100 - 2))
                met = false;
            if (inside != comparisons)
                met = false;
        }
    }
    std::printf("\ngoals (level <= 5 %%, 1 held >= 93 %% where a side has two slots or none "
                "differ, ratio always inside): %s\n",
                met ? "met" : "NOT MET");
    return 0;
}
