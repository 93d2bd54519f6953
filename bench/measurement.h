// The measurement record every test is: a stopwatch, the accumulated results of its runs,
// and the reference machine's result the average is scored against.
#pragma once

#include "platform/core/wintypes.h"

class CBenchTest {
public:
    CBenchTest();
    virtual ~CBenchTest() = default;

    // One measurement, adding its result. The record itself measures nothing.
    virtual void Run();

    void Start();           // clears the upper vector state, then reads the counter
    void Stop();            // reads the counter, nothing else
    double Elapsed() const; // seconds from Start to Stop; REQUIRES: Start and Stop called
    // The counter's readings at the last Start and Stop, and the result last added.
    std::int64_t StartTicks() const { return m_liStart.QuadPart; }
    std::int64_t StopTicks() const { return m_liStop.QuadPart; }
    double LastResult() const { return m_dLast; }
    void AddResult(double result);
    double Average() const;                      // 0.0 while no result has been added
    int ResultCount() const { return m_nCount; } // results added since the last Reset
    double Total() const { return m_dTotal; }    // their sum
    int Score() const; // the average in whole percent of the reference, 0 to 300
    double GetReference() const;
    void SetReference(double reference);
    void Reset(); // forgets the results, keeps the reference

    // For reports that want the single results, not only their sum: told of every result as
    // it is added (after the clock has stopped). One observer for the whole program.
    class ResultObserver {
    public:
        virtual ~ResultObserver() = default;
        virtual void Added(const CBenchTest& test, double result) = 0;
    };
    // Installs `observer` (not owned; nullptr: none) for the calling thread and returns the one
    // it replaces.
    static ResultObserver* SetResultObserver(ResultObserver* observer);

protected:
    double m_dTotal;
    LARGE_INTEGER m_liStop;
    LARGE_INTEGER m_liStart;
    double m_dReference;
    int m_nCount;
    double m_dLast = 0;
};

namespace kinetra {

// Seconds between two counter readings at the given rate. Only the low 32 bits of the
// readings and of the rate are used, so a wrap of the low word between the readings is
// harmless; an interval of 2^31 ticks or more, which the low word cannot express, is taken
// from the full readings instead.
double ElapsedSeconds(std::int64_t start, std::int64_t stop, std::int64_t frequency);

// The average in whole percent of the reference, clamped to 0..300 (not-a-number is 0).
int ScoreOf(double average, double reference);

} // namespace kinetra
