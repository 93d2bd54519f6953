#include "bench/threads.h"

#include "stats/compare.h"

#include "platform/core/perf_counter.h"
#include "platform/linux/cpus.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kinetra {

double CommonSeconds(const std::vector<ThreadTiming>& round, std::int64_t frequency) {
    if (round.empty())
        return 0;
    std::int64_t first = round.front().start, last = round.front().stop;
    for (const ThreadTiming& t : round) {
        first = std::min(first, t.start);
        last = std::max(last, t.stop);
    }
    return ElapsedSeconds(first, last, frequency);
}

double AggregateOf(const std::vector<ThreadTiming>& round, std::int64_t frequency) {
    if (round.empty())
        return 0;
    double work = 0;
    for (const ThreadTiming& t : round)
        work += t.result * ElapsedSeconds(t.start, t.stop, frequency);
    return work / CommonSeconds(round, frequency);
}

double SumOfThreads(const std::vector<ThreadTiming>& round) {
    double sum = 0;
    for (const ThreadTiming& t : round)
        if (t.runs > 0)
            sum += t.result;
    return sum;
}

namespace {

// Sleeps until `value` differs from `old`.
template <class T> T SleepForChange(const std::atomic<T>& value, T old) {
    for (;;) {
        value.wait(old, std::memory_order_acquire);
        const T now = value.load(std::memory_order_acquire);
        if (now != old)
            return now;
    }
}

// Waits until `value` differs from `old`: watching it for up to a fifth of a second, then
// sleeping until told. The watch pauses (for a second hardware thread of the core) only once in
// 64 looks: a hypervisor takes a CPU that pauses in a tight loop for one spinning on a lock, and
// gives it to another guest, from which it comes back late for the round.
template <class T> T WatchForChange(const std::atomic<T>& value, T old) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    for (int spins = 0;; ++spins) {
        const T now = value.load(std::memory_order_acquire);
        if (now != old)
            return now;
        if ((spins & 63) == 63)
            _mm_pause();
        if ((spins & 4095) == 4095 && std::chrono::steady_clock::now() > until)
            break;
    }
    return SleepForChange(value, old);
}

} // namespace

ThreadTeam::ThreadTeam(const std::vector<int>& cpus, TestMaker maker, double reference)
    : m_cpus(cpus), m_maker(maker), m_reference(reference), m_slots(new Slot[cpus.size()]) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    m_frequency = frequency.QuadPart;
    for (std::size_t i = 0; i < cpus.size(); ++i)
        m_threads.emplace_back([this, i] { Work(i); });
    // Each thread pins itself and makes its test before its first release.
    WaitForAll();
    for (std::size_t i = 0; i < cpus.size(); ++i)
        if (m_slots[i].pinError != 0 && m_pinFailure.empty())
            m_pinFailure = "cannot run a thread on CPU " + std::to_string(cpus[i]) + ": " +
                           std::strerror(m_slots[i].pinError);
}

ThreadTeam::~ThreadTeam() {
    m_quit = true;
    m_generation.fetch_add(1, std::memory_order_release);
    m_generation.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void ThreadTeam::WaitForAll() {
    const int all = int(m_cpus.size());
    for (int done = m_done.load(std::memory_order_acquire); done != all;
         done = m_done.load(std::memory_order_acquire))
        m_done.wait(done, std::memory_order_acquire);
    m_done.store(0, std::memory_order_relaxed);
}

void ThreadTeam::Work(std::size_t index) {
    Slot& slot = m_slots[index];
    if (!platform::PinThisThread(m_cpus[index]))
        slot.pinError = errno;
    // The test's storage is whole cache lines of its own, made on the CPU that uses it.
    const std::size_t bytes = (m_maker.bytes + 63) / 64 * 64;
    void* storage = ::operator new(bytes, std::align_val_t(64));
    slot.test = m_maker.make(storage);
    slot.test->SetReference(m_reference);
    slot.results.reserve(4096); // a round's runs, kept without a new allocation between them
    const auto finished = [this] {
        if (m_done.fetch_add(1, std::memory_order_acq_rel) + 1 == int(m_cpus.size()))
            m_done.notify_one();
    };
    std::uint64_t generation = m_generation.load(std::memory_order_acquire);
    std::uint64_t go = m_go.load(std::memory_order_acquire);
    finished();
    const int all = int(m_cpus.size());
    for (;;) {
        // Between rounds a thread sleeps, leaving its CPU to whoever needs it (on a virtual
        // machine, maybe another of this team's). Woken for a round, it watches for the start,
        // which the last thread to wake gives: they all start together, however late some
        // woke.
        generation = SleepForChange(m_generation, generation);
        if (m_quit)
            break;
        // Read before it says it is ready, so that the start together is not held back.
        const platform::ThreadTimes woke = platform::ThreadTimesNow();
        if (m_ready.fetch_add(1, std::memory_order_acq_rel) + 1 == all) {
            m_ready.store(0, std::memory_order_relaxed);
            go = m_go.fetch_add(1, std::memory_order_acq_rel) + 1;
            m_go.notify_all(); // any that watched too long and fell asleep
        } else {
            go = WatchForChange(m_go, go);
        }
        // Its runs, back to back until the window has passed (at least one); the deadline is
        // looked at between runs, never inside one.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(m_window);
        slot.results.clear();
        slot.timing = {};
        slot.timing.before = woke;
        slot.added = true;
        if (m_firstAlone && index != 0) {
            slot.timing.cpu = platform::CurrentCpu();
            finished();
            continue;
        }
        do {
            const int before = slot.test->ResultCount();
            slot.test->Run();
            if (slot.test->ResultCount() <= before) {
                slot.added = false;
                break;
            }
            slot.results.push_back(slot.test->LastResult());
            if (slot.timing.runs++ == 0)
                slot.timing.start = slot.test->StartTicks();
            slot.timing.stop = slot.test->StopTicks();
        } while (std::chrono::steady_clock::now() < deadline);
        // The statistic of its runs, as a series on one thread is: a run that the host's other
        // work stretched (it waited for its CPU) is one run, not the figure.
        slot.timing.result = MedianOf(slot.results);
        slot.timing.cpu = platform::CurrentCpu();
        slot.timing.after = platform::ThreadTimesNow();
        finished();
    }
    slot.test->~CBenchTest();
    ::operator delete(storage, std::align_val_t(64));
}

bool ThreadTeam::Round(std::vector<ThreadTiming>& timings, double windowSeconds, bool firstAlone) {
    m_window = windowSeconds;
    m_firstAlone = firstAlone;
    m_generation.fetch_add(1, std::memory_order_release);
    m_generation.notify_all();
    WaitForAll();
    timings.clear();
    bool all = true;
    for (std::size_t i = 0; i < m_cpus.size(); ++i) {
        timings.push_back(m_slots[i].timing);
        all = all && m_slots[i].added;
    }
    return all;
}

} // namespace kinetra
