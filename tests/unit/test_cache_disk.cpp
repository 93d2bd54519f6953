/*
 * Runs the cache and disk benchmarks on a scripted clock, with recorded message boxes, refused
 * allocations and a fake sector reader, so the expected figures are exact instead of depending on
 * the machine. Each fake is set up before the run it should affect, and the average, the calls and
 * the clock readings are checked afterwards. The disk start sector is static state that carries
 * over from run to run, so the fixture sets it back around each test. The cache walk and the
 * verdict on disk reads are checked directly, without a clock.
 */
#include "bench/cache.h"
#include "bench/cache_kernel.h"
#include "bench/disk.h"
#include "fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace kinetra;

namespace {

TEST(CacheTest, ResultIsMegabytesOverSeconds) {
    struct Case {
        double seconds, result;
    };
    // The result is 31.25 divided by the seconds: 31.25 / 0.2 = 156.25 and 31.25 / 0.25 = 125.
    for (const Case& c : {Case{0.2, 156.25}, Case{0.25, 125.0}}) {
        ScriptedCounter counter;
        counter.QueueInterval(c.seconds);
        CCacheTest t;
        t.Run();
        EXPECT_EQ(counter.Reads(), 2);
        EXPECT_DOUBLE_EQ(t.Average(), c.result) << c.seconds << " s";
    }
}

TEST(CacheTest, WithoutItsBufferItShowsAMessageAndReadsNoCounter) {
    ScriptedCounter counter;
    RecordedMessageBoxes boxes;
    FailingAllocations failing(131072);
    CCacheTest t;
    // An earlier result makes a stray one visible: a 0.0 added by the failed run would pull the
    // average down to 50.
    t.AddResult(100.0);
    t.Run();
    EXPECT_EQ(failing.refused, 1);
    EXPECT_EQ(boxes.texts,
              std::vector<std::string>{"There isn't enough memory to test cache. (128K)"});
    EXPECT_EQ(counter.Reads(), 0);
    EXPECT_EQ(t.Average(), 100.0);
}

TEST(CacheTest, WalkReadsEachLineFromTheTopWordDown) {
    std::vector<std::uint32_t> firstPass;
    long loads = 0;
    std::uint32_t highest = 0;
    CacheWalk([&](std::uint32_t offset) {
        // One pass is 1025 lines of 8 words, 8,200 loads. Keeping only those avoids storing all
        // 8.2 million offsets.
        if (loads < 1025 * 8)
            firstPass.push_back(offset);
        ++loads;
        highest = std::max(highest, offset);
    });
    EXPECT_EQ(loads, 1000L * 1025 * 8);
    ASSERT_EQ(firstPass.size(), 1025u * 8);
    EXPECT_EQ(firstPass.front(), 28u);
    // The ninth offset shows the step between lines: after word 0 of the first line comes 60, the
    // top word of the next 32 bytes.
    EXPECT_EQ((std::vector<std::uint32_t>(firstPass.begin(), firstPass.begin() + 9)),
              (std::vector<std::uint32_t>{28, 24, 20, 16, 12, 8, 4, 0, 60}));
    // The 1025th line starts at 1024 * 32 = 32768, and its lowest word is read last.
    EXPECT_EQ(firstPass.back(), 32768u);
    EXPECT_EQ(highest, 32768u + 28); // nothing past the line at 32,768
}

class DiskTest : public ::testing::Test {
protected:
    void SetUp() override { CDiskTest::SetStartSector(0); }
    void TearDown() override { CDiskTest::SetStartSector(0); }
    ScriptedCounter counter;
    RecordedMessageBoxes boxes;
    // The reader is built from the counter, so the counter has to be declared above it.
    FakeSectorReader reader{counter};
    CDiskTest test;
};

TEST_F(DiskTest, FirstMeasurementProbesSectorZeroThenReadsEightMegabytes) {
    test.RunOnDrive('c');
    // A call is drive number, sector count and first sector. The letter c, in either case, is
    // drive 2.
    std::vector<SectorCall> expected{{2, 1, 0}};
    for (int k = 0; k < 8; ++k)
        expected.push_back({2, 2048, 1 + 2048 * k});
    EXPECT_EQ(reader.calls, expected);
    EXPECT_DOUBLE_EQ(test.Average(), 4.0); // 8 reads in 2.0 s
    // The eight reads cover sectors 1 to 16384, and the last of these becomes the sector the next
    // run probes.
    EXPECT_EQ(CDiskTest::StartSector(), 16384);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(DiskTest, ResultsAndTheExtraZero) {
    struct Case {
        const char* name;
        double secondsPerRead;
        int runs;
        int count;
        double average;
    };
    // A result above 8.0 is followed by an extra 0.0, which halves the average: 16.0 and 0.0 give
    // 8.0, and three runs at 20.0 give 10.0.
    const Case cases[] = {
        {"8 MB in 2.0 s", 0.25, 1, 1, 4.0},
        {"8 MB in 1.0 s: 8.0 is not above 8.0", 0.125, 1, 1, 8.0},
        {"8 MB in 0.5 s: 16.0 and 0.0", 0.0625, 1, 2, 8.0},
        {"20.0 every time", 0.05, 3, 6, 10.0},
    };
    for (const Case& c : cases) {
        test.Reset();
        reader.secondsPerRead = c.secondsPerRead;
        for (int i = 0; i < c.runs; ++i)
            test.RunOnDrive('C');
        EXPECT_EQ(test.Average(), c.average) << c.name;
    }
}

TEST_F(DiskTest, AFailedTimedReadEndsTheLoopAndKeepsTheArea) {
    struct Case {
        int failingRead; // 1 = the first timed read
        double result;
        std::size_t calls;
    };
    // Only completed reads count as megabytes, but the failed one still adds 0.125 s: 2 MB / 0.625
    // s = 3.2. The call count includes the probe, so failing at the third timed read makes four.
    for (const Case& c : {Case{3, 2 / (2 * 0.25 + 0.125), 4}, Case{1, 0.0, 2}}) {
        test.Reset();
        reader.calls.clear();
        reader.failing = {c.failingRead};
        CDiskTest::SetStartSector(32768);
        test.RunOnDrive('d');
        EXPECT_EQ(reader.calls.size(), c.calls);
        EXPECT_DOUBLE_EQ(test.Average(), c.result);
        EXPECT_EQ(CDiskTest::StartSector(), 32768);
        EXPECT_EQ(reader.calls.front(), (SectorCall{3, 1, 32768}));
    }
}

TEST_F(DiskTest, StartSectorCyclesThroughSixteenAreas) {
    for (int m = 1; m <= 16; ++m) {
        reader.calls.clear();
        test.RunOnDrive('C');
        // The last sector of run m is checked: in run 1 the final read starts at 14337 and ends at
        // 16384. After run 16, at 262144, the start wraps to 0.
        EXPECT_EQ(reader.calls.back().first + 2048 - 1, 16384 * m) << m;
    }
    EXPECT_EQ(CDiskTest::StartSector(), 0);
}

TEST_F(DiskTest, FailuresBeforeTheClockShowTheirMessageAndAddNothing) {
    struct Case {
        const char* name;
        char letter;
        bool failAllocation;
        bool failProbe;
        const char* message;
        std::size_t reads;
    };
    const Case cases[] = {
        {"empty drive text", '\0', false, false, "You must specify a Drive letter (eg: C)", 0},
        {"colon", ':', false, false, "You must specify a Drive letter (eg: C)", 0},
        {"digit", '1', false, false, "You must specify a Drive letter (eg: C)", 0},
        {"bracket after Z", '[', false, false, "You must specify a Drive letter (eg: C)", 0},
        {"no buffer", 'C', true, false, "There isn't enough memory to test Disk. (1024K)", 0},
        {"no drive", 'Q', false, true, "Drive not Ready.", 1},
    };
    for (const Case& c : cases) {
        boxes.texts.clear();
        reader.calls.clear();
        // Index 0 is the probe, which comes before the timed reads.
        reader.failing = c.failProbe ? std::vector<int>{0} : std::vector<int>{};
        // Held in an optional so that allocations are refused only in the case that asks for it,
        // and no longer than that iteration.
        std::optional<FailingAllocations> failing;
        if (c.failAllocation)
            failing.emplace(CDiskTest::kBufferBytes);
        // Results pile up across the cases, all of them 3.0, so a single zero from a failed run
        // would lower the average.
        test.AddResult(3.0);
        const int readsBefore = counter.Reads();
        test.RunOnDrive(c.letter);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{c.message}) << c.name;
        EXPECT_EQ(reader.calls.size(), c.reads) << c.name;
        EXPECT_EQ(counter.Reads(), readsBefore) << c.name;
        EXPECT_EQ(test.Average(), 3.0) << c.name;
        EXPECT_EQ(CDiskTest::StartSector(), 0) << c.name;
    }
}

TEST(DiskReads, TheVerdictFromTheSectorsReadAndAsked) {
    struct Case {
        long long before, after, asked;
        const char* key;
    };
    // The verdict rests on after minus before: at least the sectors asked for means device, 8 of
    // 16385 is doubtful, none is the page cache, and -1 on either side gives n/a. 16385 is eight
    // reads of 2048 sectors plus the probe.
    for (const Case& c : {Case{-1, 100, 16385, "n/a"}, Case{100, -1, 16385, "n/a"},
                          Case{0, 16385, 16385, "device"}, Case{5, 20005, 16385, "device"},
                          Case{0, 8, 16385, "cache?"}, Case{700, 700, 16385, "page cache"},
                          Case{0, 2049, 2049, "device"}}) // a short series asked for less
        EXPECT_EQ(DiskReadsKey(DiskReadsOf(c.before, c.after, c.asked)), std::string(c.key))
            << c.before << " " << c.after << " " << c.asked;
}

} // namespace
