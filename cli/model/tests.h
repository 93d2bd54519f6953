// Every test kinetra-cli runs, in one table: the catalogue's five (in its order, which is the
// results file's and the record's), then the command line's own two, the memory test and the
// storage test. A selection of them (--tests) is a TestSelection; a test's series is the test on a
// count of threads. Adding a test is a row here (and its measurement).
#pragma once

#include "bench/catalogue.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

namespace kinetra {

enum class CliTest { Cpu, Fpu, Cache, Disk, Svga, Memory, Storage };

struct CliTestEntry {
    CliTest test;
    const char* key;      // as --tests names it
    const TestInfo* info; // the catalogue's entry; nullptr for the command line's own
    // Measured in the run's processes, test by test, with single results and a figure a
    // comparison reads (the catalogue's five); else once, by the run itself (memory, storage).
    bool inProcesses;
    bool onThreads;       // also on --threads N at once, each thread pinned to a CPU
    bool processOfItsOwn; // in a process apart from the others' (a display lost ends it alone)
    bool byDefault;       // run when --tests is not given
    bool compared;        // compare reads its figures from records (all but the memory curve)
};

inline constexpr CliTestEntry kCliTests[] = {
    {CliTest::Cpu, "cpu", &kTestInfo[0], true, true, false, true, true},
    {CliTest::Fpu, "fpu", &kTestInfo[1], true, true, false, true, true},
    {CliTest::Cache, "cache", &kTestInfo[2], true, true, false, true, true},
    {CliTest::Disk, "disk", &kTestInfo[3], true, false, false, false, true},
    {CliTest::Svga, "svga", &kTestInfo[4], true, false, true, false, true},
    {CliTest::Memory, "memory", nullptr, false, false, false, false, false},
    {CliTest::Storage, "storage", nullptr, false, false, false, false, true},
};
// The table's first rows are the catalogue's, in its order.
static_assert(kTestInfo[0].kind == TestKind::Cpu && kTestInfo[4].kind == TestKind::Svga);
inline constexpr int kCliTestCount = int(std::size(kCliTests));

constexpr const CliTestEntry& EntryOf(CliTest test) {
    return kCliTests[int(test)];
}
// The entry of a catalogue test.
constexpr const CliTestEntry& EntryOf(const TestInfo& info) {
    return kCliTests[&info - kTestInfo];
}
// The entry --tests names `key`, or nullptr.
const CliTestEntry* TestNamed(std::string_view key);

// A selection of the tests.
class TestSelection {
public:
    constexpr TestSelection() = default;
    constexpr TestSelection(std::initializer_list<CliTest> tests) {
        for (CliTest t : tests)
            bits_ |= Bit(t);
    }
    // The tests run when --tests is not given.
    static constexpr TestSelection Defaults() {
        TestSelection s;
        for (const CliTestEntry& e : kCliTests)
            if (e.byDefault)
                s.bits_ |= Bit(e.test);
        return s;
    }
    constexpr bool Has(CliTest t) const { return (bits_ & Bit(t)) != 0; }
    constexpr bool Has(const TestInfo& info) const { return Has(EntryOf(info).test); }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr void Add(CliTest t) { bits_ |= Bit(t); }
    constexpr void Remove(CliTest t) { bits_ &= ~Bit(t); }
    // Those of them whose flag in the table is `value` (&CliTestEntry::onThreads).
    constexpr TestSelection Where(bool CliTestEntry::*flag, bool value = true) const {
        TestSelection s;
        for (const CliTestEntry& e : kCliTests)
            if (Has(e.test) && e.*flag == value)
                s.Add(e.test);
        return s;
    }
    constexpr TestSelection operator&(TestSelection o) const { return FromBits(bits_ & o.bits_); }
    constexpr bool operator==(const TestSelection&) const = default;
    // The keys of the tests, in the table's order, comma-separated: "cpu,disk"; "" for none.
    std::string Keys() const;

private:
    static constexpr unsigned Bit(CliTest t) { return 1u << int(t); }
    static constexpr TestSelection FromBits(unsigned bits) {
        TestSelection s;
        s.bits_ = bits;
        return s;
    }
    unsigned bits_ = 0;
};

// The catalogue tests on one thread, then on more (--threads): the slots of a run's or a
// comparison's figures, one a series.
inline constexpr int kSeriesSlots = 2 * kTestCount;
constexpr int SeriesSlot(int catalogueIndex, int threads) {
    return catalogueIndex + (threads > 1 ? kTestCount : 0);
}
constexpr int SeriesSlot(const TestInfo& info, int threads) {
    return SeriesSlot(int(&info - kTestInfo), threads);
}

// The noise band of each test compare reads (CliTestEntry::compared): the catalogue's five,
// then the storage test's.
struct Thresholds {
    std::array<double, kTestCount + 1> bands;
    static constexpr std::size_t Index(CliTest t) {
        return t == CliTest::Storage ? std::size_t(kTestCount) : std::size_t(t);
    }
    double& operator[](CliTest t) { return bands[Index(t)]; }
    double operator[](CliTest t) const { return bands[Index(t)]; }
    void fill(double band) { bands.fill(band); }
    static Thresholds All(double band) {
        Thresholds t;
        t.fill(band);
        return t;
    }
    bool operator==(const Thresholds&) const = default;
};

} // namespace kinetra
