// A tick counter whose readings a test sets, installed for the scope of the object.
#pragma once

#include "platform/core/perf_counter.h"
#include "platform/core/seam.h"

#include <deque>
#include <functional>

class ScriptedCounter : public platform::CounterSource {
public:
    explicit ScriptedCounter(std::int64_t frequency = 10'000'000) : m_frequency(frequency) {}

    // Each reading returns the next queued value; once the queue is empty, the last value
    // advanced by `step`.
    void Queue(std::int64_t reading) { m_readings.push_back(reading); }
    void QueueInterval(double seconds) {
        Queue(m_last);
        Queue(m_last + std::int64_t(seconds * double(m_frequency) + 0.5));
    }
    void SetStep(std::int64_t step) { m_step = step; }
    // Moves the clock on, as if time passed (the next unqueued reading shows it).
    void Advance(double seconds) { m_last += std::int64_t(seconds * double(m_frequency) + 0.5); }
    int Reads() const { return m_reads; }

    std::function<void()> onRead; // called at each reading, before it is taken

    std::int64_t Now() override {
        if (onRead)
            onRead();
        ++m_reads;
        if (!m_readings.empty()) {
            m_last = m_readings.front();
            m_readings.pop_front();
        } else {
            m_last += m_step;
        }
        return m_last;
    }
    std::int64_t Frequency() override { return m_frequency; }

private:
    std::int64_t m_frequency;
    std::int64_t m_last = 1000;
    std::int64_t m_step = 0;
    int m_reads = 0;
    std::deque<std::int64_t> m_readings;
    const platform::Installed<platform::CounterSource> m_installed{platform::SetCounterSource,
                                                                   this};
};
