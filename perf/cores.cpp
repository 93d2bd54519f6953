// Every core at once and the memory curve, each against independent programs doing the same
// work the same way, side by side in one run:
// - the CPU, FPU and Cache tests on N threads (kinetra-cli --threads=N, the aggregate's median)
//   against N independent single-thread processes (build/perf/independent; for Cache,
//   kinetra-cli on one thread), one pinned to each of the same CPUs, run at the same time: the
//   sum of their medians (goal: at least 0.95);
//   and kinetra-cli's own scaling on the physical cores (goal: at least 0.9 on an idle machine);
// - the memory test's bandwidth and latency per plateau against perf/memory_anchor, a plain C
//   program of the same loads over the same working sets in the same order, compared at the
//   working set in the middle of each plateau (goals:
//   bandwidth at least 0.95, latency within 5 %), and the L1 bandwidth in bytes a cycle of the
//   core's clock as measured.
// Usage: build/perf/cores [ROUNDS] [THREADS]   (rounds alternate which side goes first;
// default 3; THREADS: at most one a physical core, default all of them). LOAD=1: beside a
// busy loop pinned to each of the CPUs (the memory curve is then left out).
#include "bench/cache.h"
#include "bench/cpu.h"
#include "bench/fpu.h"
#include "bench/threads.h"
#include "platform/core/perf_counter.h"
#include "platform/linux/cpus.h"

#include <nlohmann/json.hpp>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// The standard output of `argv` run to its end, pinned to `cpu` (-1: where it is put).
struct Child {
    pid_t pid;
    int out;
};
Child Start(const std::vector<std::string>& argv, int cpu) {
    int pipes[2];
    if (pipe(pipes) != 0)
        std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        if (cpu >= 0)
            platform::PinThisThread(cpu);
        dup2(pipes[1], 1);
        close(pipes[0]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipes[1]);
    return {pid, pipes[0]};
}
std::string Finish(const Child& c) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(c.out, buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    close(c.out);
    int status = 0;
    waitpid(c.pid, &status, 0);
    return text;
}
std::string Run(const std::vector<std::string>& argv) {
    return Finish(Start(argv, -1));
}

// The sum of the independent program's cpu and fpu medians over one process on each CPU; and
// of the Cache test's, in as many kinetra-cli processes of one thread (the Cache test's figure
// depends on where its block falls in a process's heap, which only the program itself has as
// it has it: 0.9 of the same loop in a program of its own here).
std::map<std::string, double> Independent(const std::string& program, const std::string& cli,
                                          const std::vector<int>& cpus) {
    std::map<std::string, double> sum;
    std::vector<Child> children;
    for (int cpu : cpus)
        children.push_back(Start({program}, cpu));
    for (const Child& c : children) {
        std::istringstream lines(Finish(c));
        std::string key;
        double value = 0;
        while (lines >> key >> value)
            sum[key] += value;
    }
    children.clear();
    for (int cpu : cpus)
        children.push_back(
            Start({cli, "--tests=cache", "--processes=1", "--min-time=0.5", "--format=json"}, cpu));
    for (const Child& c : children) {
        const Json doc = Json::parse(Finish(c));
        for (const Json& t : doc["tests"])
            if (t["median"].is_number())
                sum["cache"] += t["median"].get<double>();
    }
    return sum;
}

// The machine's steal time so far, in ms (what the hypervisor took from this machine's CPUs).
double StealMs() {
    std::FILE* f = std::fopen("/proc/stat", "r");
    unsigned long long v[8] = {};
    if (f) {
        if (std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2],
                        &v[3], &v[4], &v[5], &v[6], &v[7]) != 8)
            v[7] = 0;
        std::fclose(f);
    }
    return double(v[7]) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double Median(const Json& results) {
    std::vector<double> v = results.get<std::vector<double>>();
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? NAN : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::string here = std::string(argv[0]).substr(0, std::string(argv[0]).rfind('/') + 1);
    const std::string cli = here + "../kinetra-cli", independent = here + "independent",
                      anchor = here + "memory_anchor";
    // The physical cores: the first allowed thread of each.
    const platform::CpuFacts facts = platform::ProbeCpus();
    std::vector<int> cpus = platform::ThreadCpus(facts);
    std::size_t physical = 0;
    for (std::size_t i = 0; i < facts.allowed.size(); ++i) {
        bool first = true;
        for (int s : facts.siblings[i])
            first = first &&
                    !(s < facts.allowed[i] && std::find(facts.allowed.begin(), facts.allowed.end(),
                                                        s) != facts.allowed.end());
        physical += first;
    }
    cpus.resize(std::min(cpus.size(), physical));
    if (argc > 2 && std::atoi(argv[2]) > 0)
        cpus.resize(std::min(cpus.size(), std::size_t(std::atoi(argv[2]))));
    const int n = int(cpus.size());
    std::printf("%d threads, one on each physical core (CPUs", n);
    for (int c : cpus)
        std::printf(" %d", c);
    std::printf(")\n\n%-6s %-5s %14s %14s %7s %11s\n", "round", "test", "kinetra-cli",
                "independent", "ratio", "scaling");
    // LOAD=1: a busy loop pinned to each of these CPUs, beside both sides, throughout.
    std::vector<pid_t> loops;
    if (const char* load = std::getenv("LOAD"); load && std::atoi(load) > 0) {
        for (int c : cpus) {
            const pid_t pid = fork();
            if (pid == 0) {
                platform::PinThisThread(c);
                for (;;)
                    asm volatile(""); // a loop the compiler keeps
            }
            loops.push_back(pid);
        }
        std::printf("beside a busy loop pinned to each of them\n");
    }
    std::map<std::string, std::vector<double>> ratios, scaling;
    for (int r = 1; r <= rounds; ++r) {
        Json ours;
        std::map<std::string, double> theirs;
        double ourSteal = 0, theirSteal = 0;
        for (int side = 0; side < 2; ++side) {
            const double before = StealMs();
            if ((side == 0) == (r % 2 == 1)) {
                ours =
                    Json::parse(Run({cli, "--tests=cpu,fpu,cache", "--threads=" + std::to_string(n),
                                     "--processes=1", "--format=json"}));
                ourSteal = StealMs() - before;
            } else {
                theirs = Independent(independent, cli, cpus);
                theirSteal = StealMs() - before;
            }
        }
        for (const Json& t : ours["tests"]) {
            if (t["threads"].get<int>() == 1)
                continue;
            const std::string key = t["test"];
            const double aggregate = Median(t["results"]);
            const double ratio = aggregate / theirs[key];
            ratios[key].push_back(ratio);
            const double efficiency =
                t["efficiency"].is_number() ? t["efficiency"].get<double>() : NAN;
            scaling[key].push_back(efficiency);
            std::printf("%-6d %-5s %14.1f %14.1f %7.3f %11.3f  %.0f, %.0f\n", r, key.c_str(),
                        aggregate, theirs[key], ratio, efficiency, ourSteal, theirSteal);
        }
    }
    // What the aggregate's definition does: in the rounds kinetra-cli makes (each thread busy
    // for the whole window), the threads' own figures added up (the aggregate, and what the
    // processes' sum counts) against all their work over the common interval from the first
    // start to the last stop, which the slowest thread ends.
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (const auto& [key, maker] : {std::pair{"cpu", kinetra::MakerOf<CCpuTest>()},
                                     std::pair{"fpu", kinetra::MakerOf<CFpuTest>()},
                                     std::pair{"cache", kinetra::MakerOf<CCacheTest>()}}) {
        kinetra::ThreadTeam team(cpus, maker, 1.0);
        std::vector<kinetra::ThreadTiming> timings;
        std::vector<double> sums, aggregates;
        team.Round(timings, 0.1); // the warm-up
        for (int k = 0; k < 25; ++k) {
            team.Round(timings, 0.1);
            sums.push_back(kinetra::SumOfThreads(timings));
            aggregates.push_back(kinetra::AggregateOf(timings, frequency.QuadPart));
        }
        std::sort(sums.begin(), sums.end());
        std::sort(aggregates.begin(), aggregates.end());
        std::printf("%-5s the threads' own figures added up %.1f, their work over the common "
                    "interval %.1f (%.3f)\n",
                    key, sums[12], aggregates[12], aggregates[12] / sums[12]);
    }
    for (const auto& [key, v] : ratios) {
        std::vector<double> s = scaling[key], q = v;
        std::sort(q.begin(), q.end());
        std::sort(s.begin(), s.end());
        std::printf("%-5s median: aggregate / sum of independent processes %.3f (goal >= 0.95), "
                    "scaling %.3f (goal >= 0.9 on an idle machine)\n",
                    key.c_str(), q[q.size() / 2], s[s.size() / 2]);
    }

    for (pid_t pid : loops) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (!loops.empty())
        return 0; // the memory curve is of a quiet machine

    // The memory curve at the middle of each plateau.
    std::printf("\n%-7s %10s %11s %11s %7s %10s %10s %7s\n", "level", "set", "MB/s", "anchor",
                "ratio", "ns/load", "anchor", "ratio");
    double mhz = 0;
    std::map<std::string, std::vector<double>> bandwidthRatios, latencyRatios;
    std::vector<std::string> levels;
    for (int r = 1; r <= rounds; ++r) {
        Json ours;
        std::vector<std::size_t> sizes;
        std::map<std::size_t, std::pair<double, double>> theirs;
        // The anchor walks the same working sets in the same order: what a set's figure is can
        // depend on what ran before it (a set measured cold reads slower than one after the
        // sets below it).
        const auto runAnchor = [&] {
            std::vector<std::string> args = {anchor, "--clock"};
            for (const Json& point : ours["points"])
                args.push_back(std::to_string(point["bytes"].get<std::size_t>()));
            std::istringstream lines(Run(args));
            std::string word;
            lines >> word >> mhz >> word;
            std::size_t bytes;
            double mbs, ns;
            while (lines >> bytes >> mbs >> ns)
                theirs[bytes] = {mbs, ns};
        };
        ours = Json::parse(Run({cli, "--tests=memory", "--format=json"}))["memory"];
        for (const Json& p : ours["plateaus"]) {
            const double middle =
                std::sqrt(p["from_bytes"].get<double>() * p["to_bytes"].get<double>());
            std::size_t best = 0;
            for (const Json& point : ours["points"])
                if (best == 0 || std::fabs(std::log(point["bytes"].get<double>() / middle)) <
                                     std::fabs(std::log(double(best) / middle)))
                    best = point["bytes"].get<std::size_t>();
            sizes.push_back(best);
        }
        runAnchor();
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const Json& plateau = ours["plateaus"][i];
            for (const Json& point : ours["points"])
                if (point["bytes"].get<std::size_t>() == sizes[i]) {
                    const double mbs = point["mb_per_second"], ns = point["ns_per_load"];
                    const auto [aMbs, aNs] = theirs[sizes[i]];
                    const std::string level = plateau["level"];
                    std::printf("%-7s %10zu %11.0f %11.0f %7.3f %10.2f %10.2f %7.3f\n",
                                level.c_str(), sizes[i], mbs, aMbs, mbs / aMbs, ns, aNs, ns / aNs);
                    if (std::find(levels.begin(), levels.end(), level) == levels.end())
                        levels.push_back(level);
                    bandwidthRatios[level].push_back(mbs / aMbs);
                    latencyRatios[level].push_back(ns / aNs);
                    if (i == 0)
                        std::printf(
                            "        L1 at %.0f MHz (measured): kinetra-cli %.1f, anchor %.1f "
                            "bytes a cycle\n",
                            mhz, mbs * 1048576 / (mhz * 1e6), aMbs * 1048576 / (mhz * 1e6));
                }
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty()      ? NAN
               : v.size() % 2 ? v[v.size() / 2]
                              : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    for (const std::string& level : levels)
        std::printf("%-7s median over %zu rounds: bandwidth %.3f (goal >= 0.95), latency %.3f "
                    "(goal 0.95-1.05)\n",
                    level.c_str(), bandwidthRatios[level].size(), median(bandwidthRatios[level]),
                    median(latencyRatios[level]));
    return 0;
}
