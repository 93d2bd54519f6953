/*
 * Keeps a test's stopwatch readings and running sum, and turns them into seconds, an average and a
 * clamped score. A measurement calls Start, then Stop, then AddResult with a figure derived from
 * Elapsed. The observer is held per thread, so a result reaches only the one installed on the
 * thread that adds it.
 */
#include "bench/measurement.h"

#include "platform/core/perf_counter.h"
#include "platform/linux/vector_state.h"

#include <cmath>
#include <utility>

namespace kinetra {

double ElapsedSeconds(std::int64_t start, std::int64_t stop, std::int64_t frequency) {
    std::int64_t ticks;
    const std::int64_t full = stop - start;
    if (full >= (std::int64_t(1) << 31)) {
        // Beyond what the low word can hold: the 32-bit difference would come out negative.
        ticks = full;
    } else {
        // Unsigned subtraction wraps modulo 2^32: start 0xFFFFFFF0 and stop 0x100000010 give 0x10
        // - 0xFFFFFFF0 = 32 ticks.
        ticks = std::int32_t(std::uint32_t(stop) - std::uint32_t(start));
    }
    const std::uint32_t rate = std::uint32_t(frequency);
    return double(ticks) / double(rate);
}

int ScoreOf(double average, double reference) {
    double ratio = average / reference * 100.0;
    // Zero over zero gives not-a-number, which fails both range comparisons and would otherwise
    // reach the cast to int.
    if (ratio < 0.0 || std::isnan(ratio))
        ratio = 0.0;
    if (ratio > 300.0)
        ratio = 300.0;
    return int(ratio);
}

} // namespace kinetra

using namespace kinetra;

CBenchTest::CBenchTest() : m_dTotal(0.0), m_liStop{}, m_liStart{}, m_dReference(0.0), m_nCount(0) {}

void CBenchTest::Run() {}

void CBenchTest::Start() {
    // Every test's timed work starts here, so whatever vector state earlier code left behind
    // is cleared here, once, before the clock runs.
    platform::ClearUpperVectorState();
    QueryPerformanceCounter(&m_liStart);
}

void CBenchTest::Stop() {
    QueryPerformanceCounter(&m_liStop);
}

double CBenchTest::Elapsed() const {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return ElapsedSeconds(m_liStart.QuadPart, m_liStop.QuadPart, frequency.QuadPart);
}

namespace {
thread_local CBenchTest::ResultObserver* g_observer = nullptr;
} // namespace

CBenchTest::ResultObserver* CBenchTest::SetResultObserver(ResultObserver* observer) {
    return std::exchange(g_observer, observer);
}

void CBenchTest::AddResult(double result) {
    m_dTotal += result;
    m_nCount += 1;
    m_dLast = result;
    // The totals are already updated here, so an observer that calls Average sees this result
    // included.
    if (g_observer)
        g_observer->Added(*this, result);
}

double CBenchTest::Average() const {
    return m_nCount == 0 ? 0.0 : m_dTotal / double(m_nCount);
}

int CBenchTest::Score() const {
    return ScoreOf(Average(), m_dReference);
}

double CBenchTest::GetReference() const {
    return m_dReference;
}

void CBenchTest::SetReference(double reference) {
    m_dReference = reference;
}

// m_dLast is left alone, so LastResult still returns the last result added before the reset.
void CBenchTest::Reset() {
    m_dTotal = 0.0;
    m_nCount = 0;
}
