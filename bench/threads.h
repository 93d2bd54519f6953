// A test on many threads at once: each thread pinned to a CPU of its own with a test object of
// its own, all released together for each round, each doing one run of its test, or runs back
// to back for as long as the round's window. The threads sleep between rounds; woken for one,
// each watches for its start, which the last to wake gives (a sleeping thread can take as long
// to wake as a short run lasts).
#pragma once

#include "bench/measurement.h"
#include "platform/linux/contention.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace kinetra {

// One thread's part of a round: its stopwatch's readings (the first run's start, the last
// run's stop), its figure (the median of its runs' results, the statistic of a series on one
// thread, in the test's unit),
// how many runs it made and the CPU it ran on, and what the host took of it over the round
// (read as it woke and after its last run, never inside a run).
struct ThreadTiming {
    std::int64_t start = 0, stop = 0;
    double result = 0;
    int cpu = -1; // where the thread was when its last run ended
    int runs = 0; // 0: it sat the round out
    platform::ThreadTimes before{}, after{};
};

// The figure of all threads of a windowed round, in the unit of the test: the sum of each
// thread's own figure, the median of the runs it made while all the others ran too. It is
// what as many independent programs, one on each CPU, would report together.
double SumOfThreads(const std::vector<ThreadTiming>& round);

// The figure of all threads of one round, in the unit of the test: the work of every thread
// (its result times its own interval, which for every test here is the fixed work of a run)
// over the common interval from the first start to the last stop.
double AggregateOf(const std::vector<ThreadTiming>& round, std::int64_t frequency);
// The seconds of that common interval.
double CommonSeconds(const std::vector<ThreadTiming>& round, std::int64_t frequency);

// How a thread makes its test: in storage of `bytes` (aligned to a cache line) on that thread.
struct TestMaker {
    std::size_t bytes;
    CBenchTest* (*make)(void* at);
};
template <class Test> TestMaker MakerOf() {
    return {sizeof(Test), [](void* at) -> CBenchTest* { return new (at) Test(); }};
}

class ThreadTeam {
public:
    // Starts one thread per entry of `cpus`, pinned to it, each with its own test. The
    // references of the tests are set to `reference`.
    ThreadTeam(const std::vector<int>& cpus, TestMaker maker, double reference);
    ~ThreadTeam(); // ends and joins the threads
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    // Why a thread could not be pinned, or empty when all are: the team is only usable then.
    const std::string& PinFailure() const { return m_pinFailure; }

    // One round: every thread runs its test once, released together; with `windowSeconds`,
    // again and again, each until that long has passed since the start, so that all are busy
    // for the whole window and no late or slow thread stands for the others. `firstAlone`:
    // only the first thread runs (the figure of one thread on its CPU, in the same phase of
    // the run as the rounds of all). Its threads' timings, in the order of `cpus`; false when
    // a test added no result (it could not start).
    bool Round(std::vector<ThreadTiming>& timings, double windowSeconds = 0,
               bool firstAlone = false);

    int Size() const { return int(m_cpus.size()); }

private:
    // What a thread writes: a cache line or more of its own.
    struct alignas(64) Slot {
        CBenchTest* test = nullptr;
        ThreadTiming timing;
        std::vector<double> results; // of the round's runs
        bool added = false;
        int pinError = 0;
    };
    void Work(std::size_t index);
    void WaitForAll(); // until every thread has said it is done with the round

    std::vector<int> m_cpus;
    TestMaker m_maker;
    double m_reference;
    std::unique_ptr<Slot[]> m_slots;
    // A round: its generation, which wakes the threads; how many are awake for it; its start,
    // which the last of them gives; how many are done with it. Each on a line of its own.
    alignas(64) std::atomic<std::uint64_t> m_generation{0};
    alignas(64) std::atomic<int> m_ready{0};
    alignas(64) std::atomic<std::uint64_t> m_go{0};
    alignas(64) std::atomic<int> m_done{0};
    // The round's window and whether only the first runs: set before its generation.
    double m_window = 0;
    bool m_firstAlone = false;
    std::int64_t m_frequency = 0;
    std::atomic<bool> m_quit{false};
    std::vector<std::thread> m_threads;
    std::string m_pinFailure;
};

} // namespace kinetra
