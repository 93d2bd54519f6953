#include "bench/threads.h"

#include "platform/core/cpus.h"

#include <algorithm>
#include <cstring>

namespace kinetra {

double AggregateOf(const std::vector<ThreadTiming>& round, std::int64_t frequency) {
    if (round.empty())
        return 0;
    std::int64_t first = round.front().start, last = round.front().stop;
    double work = 0;
    for (const ThreadTiming& t : round) {
        first = std::min(first, t.start);
        last = std::max(last, t.stop);
        work += t.result * ElapsedSeconds(t.start, t.stop, frequency);
    }
    return work / ElapsedSeconds(first, last, frequency);
}

ThreadTeam::ThreadTeam(const std::vector<int>& cpus, TestMaker maker, double reference)
    : m_cpus(cpus), m_maker(maker), m_reference(reference), m_slots(new Slot[cpus.size()]),
      m_release(std::ptrdiff_t(cpus.size() + 1)), m_done(std::ptrdiff_t(cpus.size() + 1)) {
    for (std::size_t i = 0; i < cpus.size(); ++i)
        m_threads.emplace_back([this, i] { Work(i); });
    // Each thread pins itself and makes its test before its first release.
    m_done.arrive_and_wait();
    for (std::size_t i = 0; i < cpus.size(); ++i)
        if (m_slots[i].pinError != 0 && m_pinFailure.empty())
            m_pinFailure = "cannot run a thread on CPU " + std::to_string(cpus[i]) + ": " +
                           std::strerror(m_slots[i].pinError);
}

ThreadTeam::~ThreadTeam() {
    m_quit = true;
    m_release.arrive_and_wait();
    for (std::thread& t : m_threads)
        t.join();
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
    m_done.arrive_and_wait();
    for (;;) {
        m_release.arrive_and_wait();
        if (m_quit)
            break;
        const int before = slot.test->ResultCount();
        slot.test->Run();
        slot.added = slot.test->ResultCount() > before;
        slot.timing = {slot.test->StartTicks(), slot.test->StopTicks(), slot.test->LastResult(),
                       platform::CurrentCpu()};
        m_done.arrive_and_wait();
    }
    slot.test->~CBenchTest();
    ::operator delete(storage, std::align_val_t(64));
}

bool ThreadTeam::Round(std::vector<ThreadTiming>& timings) {
    m_release.arrive_and_wait();
    m_done.arrive_and_wait();
    timings.clear();
    bool all = true;
    for (std::size_t i = 0; i < m_cpus.size(); ++i) {
        timings.push_back(m_slots[i].timing);
        all = all && m_slots[i].added;
    }
    return all;
}

} // namespace kinetra
