#include "bench/cache.h"
#include "bench/cpu.h"
#include "bench/disk.h"
#include "bench/fpu.h"
#include "bench/kernels.h"
#include "bench/svga.h"
#include "scripted_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cpuid.h>
#include <initializer_list>
#include <limits>
#include <thread>

using namespace kinetra;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Record, NewRecordsHoldTheirClassReference) {
    struct Case {
        CBenchTest* test;
        double reference;
    };
    CCpuTest cpu;
    CFpuTest fpu;
    CCacheTest cache;
    CSvgaTest svga;
    CDiskTest disk;
    for (const Case& c : {Case{&cpu, 133.0}, Case{&fpu, 38.2}, Case{&cache, 155.0},
                          Case{&svga, 53.0}, Case{&disk, 3.0}}) {
        EXPECT_EQ(c.test->GetReference(), c.reference);
        EXPECT_EQ(c.test->Average(), 0.0);
        EXPECT_EQ(c.test->Score(), 0);
    }
}

TEST(Record, AverageCountsEveryResultIncludingZero) {
    CBenchTest t;
    t.SetReference(50.0);
    t.AddResult(100.0);
    t.AddResult(50.0);
    EXPECT_EQ(t.Average(), 75.0);
    EXPECT_EQ(t.Score(), 150);
    t.AddResult(0.0);
    EXPECT_EQ(t.Average(), 50.0);
}

TEST(Record, ResetKeepsTheReference) {
    CCpuTest t;
    t.SetReference(10.0);
    t.AddResult(5.0);
    t.Reset();
    EXPECT_EQ(t.Average(), 0.0);
    EXPECT_EQ(t.GetReference(), 10.0);
    t.AddResult(20.0);
    EXPECT_EQ(t.Average(), 20.0); // the old total is gone
}

TEST(Score, TruncatesAndClamps) {
    struct Case {
        const char* name;
        double average, reference;
        int score;
    };
    const Case cases[] = {
        {"99.99 percent truncates", 99.99, 100.0, 99},
        {"exactly 300 percent", 300.0, 100.0, 300},
        {"450 percent clamps", 450.0, 100.0, 300},
        {"equal to the reference", 133.0, 133.0, 100},
        {"positive over zero reference", 5.0, 0.0, 300},
        {"zero over zero is not a number", 0.0, 0.0, 0},
        {"negative reference", 5.0, -1.0, 0},
        {"negative average", -5.0, 10.0, 0},
        {"infinite average", kInf, 10.0, 300},
        {"not-a-number average", kNaN, 10.0, 0},
        {"infinite reference", 10.0, kInf, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScoreOf(c.average, c.reference), c.score) << c.name;
}

TEST(Elapsed, FromTheLowWords) {
    struct Case {
        const char* name;
        std::int64_t start, stop, frequency;
        double seconds;
    };
    const std::int64_t k2_32 = std::int64_t(1) << 32;
    const Case cases[] = {
        {"low word wrapped", k2_32 - 256, 256, 512, 1.0},
        {"high words differ, low word wrapped", 7 * k2_32 + (k2_32 - 256), 8 * k2_32 + 256, 512,
         1.0},
        {"plain interval", 1000, 6'001'000, 10'000'000, 0.6},
        {"only the low 32 bits of the rate", 0, 512, k2_32 + 512, 1.0},
        {"2^31 ticks and more from the full readings", 0, (std::int64_t(1) << 31) + 10'000'000,
         10'000'000, 215.7483648},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ElapsedSeconds(c.start, c.stop, c.frequency), c.seconds) << c.name;
    EXPECT_TRUE(std::isinf(ElapsedSeconds(0, 10, 0)));
    EXPECT_TRUE(std::isnan(ElapsedSeconds(10, 10, 0)));
}

TEST(Elapsed, UsesTheRecordedReadings) {
    ScriptedCounter counter(512);
    counter.Queue((std::int64_t(1) << 32) - 256);
    counter.Queue(256);
    CBenchTest t;
    t.Start();
    t.Stop();
    EXPECT_EQ(t.Elapsed(), 1.0);
}

TEST(RealCounter, IsMonotonicAt10MHz) {
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    EXPECT_EQ(f.QuadPart, 10'000'000);
    // Its ticks over a pause, against an independent clock: the rate it states is the rate
    // it counts at.
    const auto t0 = std::chrono::steady_clock::now();
    QueryPerformanceCounter(&a);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QueryPerformanceCounter(&b);
    const auto t1 = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    EXPECT_LE(a.QuadPart, b.QuadPart);
    EXPECT_NEAR(double(b.QuadPart - a.QuadPart) / double(f.QuadPart), seconds, 0.01);
}

TEST(CpuTest, ResultIsRatingOverSecondsAndTheSumIsFixed) {
    ScriptedCounter counter;
    counter.QueueInterval(0.5);
    CCpuTest t;
    t.Run();
    EXPECT_EQ(counter.Reads(), 2);
    EXPECT_DOUBLE_EQ(t.Average(), 200.4);
    EXPECT_EQ(CCpuTest::LastSum(), 510'000'000u);
    counter.QueueInterval(0.5);
    t.Run();
    EXPECT_EQ(CCpuTest::LastSum(), 510'000'000u);
}

TEST(FpuTest, WalkCountsExactly) {
    const FpuWalk walk = FpuKernel();
    EXPECT_EQ(walk.escapeSum, 5'183'762);
    EXPECT_EQ(walk.operations, 46'653'858);
}

TEST(FpuTest, ResultIsMFlops) {
    ScriptedCounter counter;
    counter.QueueInterval(1.0);
    CFpuTest t;
    t.Run();
    EXPECT_DOUBLE_EQ(t.Average(), 46.653858);
}

TEST(FpuTest, EscapeCountsOnTheRowNearestTheAxis) {
    // y is built by repeated addition, so the row nearest the real axis is not 0.
    double y = -1.25;
    for (int row = 0; row < 120; ++row)
        y = y + 0.010416666666666666;
    EXPECT_EQ(y, 2.185751579730777e-16);
    struct Case {
        double x;
        std::int32_t count;
    };
    for (const Case& c : {Case{0.0, 256}, Case{-0.75, 256}, Case{-1.0, 256}, Case{0.25, 256},
                          Case{0.2578125, 34}, Case{0.4921875, 5}, Case{-2.0, 1}})
        EXPECT_EQ(EscapeCount(c.x, c.x * c.x, y, y * y), c.count) << "x = " << c.x;
    EXPECT_EQ(EscapeCount(-2.0, 4.0, -1.25, 1.5625), 1);
}

} // namespace

TEST(RealRuns, GiveFiniteFiguresWithinWhatAMachineCanDo) {
    // On the real clock, each test's figure is finite and below what its fixed work allows on
    // any processor (at most 8 simple operations, 4 double operations or 4 loads a cycle at
    // 6 GHz): work done before the clock starts, or a kernel the compiler dropped, would give
    // figures far above that, or infinity.
    struct Case {
        const char* name;
        CBenchTest* test;
        double ceiling;
    };
    CCpuTest cpu;
    CFpuTest fpu;
    CCacheTest cache;
    const Case cases[] = {
        {"CPU", &cpu, 100.2 / (4e6 * 8 / (8 * 6e9))},         // 4,000,000 passes of 8 terms
        {"FPU", &fpu, 4 * 6e9 * 1e-6},                        // MFlops at 4 a cycle
        {"Cache", &cache, 31.25 / (1000 * 8200 / (4 * 6e9))}, // 1000 x 8,200 loads
    };
    for (const Case& c : cases) {
        c.test->Run();
        const double figure = c.test->Average();
        EXPECT_TRUE(std::isfinite(figure)) << c.name;
        EXPECT_GT(figure, 0.0) << c.name;
        EXPECT_LT(figure, c.ceiling) << c.name;
    }
}

#if defined(__x86_64__)
// Leaves the upper half of ymm15 dirty, as code built for AVX that skips vzeroupper does. In
// assembly, because the compiler closes every AVX function of its own with a vzeroupper.
extern "C" void DirtyUpperVectorState();
asm(".text\n"
    ".globl DirtyUpperVectorState\n"
    ".type DirtyUpperVectorState, @function\n"
    "DirtyUpperVectorState:\n"
    "    vpcmpeqd %ymm15, %ymm15, %ymm15\n"
    "    ret\n");
// Leaves it clean, whatever ran before.
extern "C" void CleanUpperVectorState();
asm(".text\n"
    ".globl CleanUpperVectorState\n"
    ".type CleanUpperVectorState, @function\n"
    "CleanUpperVectorState:\n"
    "    vzeroupper\n"
    "    ret\n");

// Whether the upper halves of the AVX registers hold anything now, as the processor itself
// tracks it (XINUSE, bit 2); -1 where it cannot say.
int UpperVectorStateInUse() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__builtin_cpu_supports("avx") || !__get_cpuid_count(0xD, 1, &eax, &ebx, &ecx, &edx) ||
        !(eax & 4))
        return -1;
    unsigned low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low >> 2) & 1;
}

// The clean state is made where the clock starts, whatever came before: read from the
// processor's own record of it when each test's clock is read, rather than from a speed that
// only some processors lose.
TEST(BenchTest, EveryTestsClockStartsWithTheVectorStateClean) {
    DirtyUpperVectorState();
    const int dirty = UpperVectorStateInUse();
    if (dirty < 0)
        GTEST_SKIP() << "the processor does not say which state is in use";
    ASSERT_EQ(dirty, 1); // the probe sees a dirty state
    ScriptedCounter counter;
    counter.SetStep(10'000'000); // each run takes a second
    std::vector<int> atReads;
    counter.onRead = [&] { atReads.push_back(UpperVectorStateInUse()); };
    CCpuTest cpu;
    CFpuTest fpu;
    CCacheTest cache;
    for (CBenchTest* test : std::initializer_list<CBenchTest*>{&cpu, &fpu, &cache}) {
        atReads.clear();
        DirtyUpperVectorState();
        test->Run();
        ASSERT_FALSE(atReads.empty());
        EXPECT_EQ(atReads.front(), 0) << "the clock started on a dirty state";
    }
}

TEST(FpuTest, KeepsItsSpeedWhateverVectorStateCameBefore) {
    if (!__builtin_cpu_supports("avx"))
        GTEST_SKIP() << "no AVX on this processor";
    // The best of several runs each way, taken in turns, so that neither a busy machine nor a
    // change of the host's pace in between decides. Each run starts from the state it is
    // meant to, so a round can be measured again: the tests running beside this one on a
    // shared machine come and go, and a round they spoiled is taken once more, at most three
    // times. The penalty itself is on every dirty run (a third of the speed).
    double clean = 0, dirty = 0;
    for (int round = 0; round < 3 && !(dirty > 0.9 * clean); ++round) {
        clean = dirty = 0;
        for (int i = 0; i < 9; ++i) {
            for (bool dirtyRun : {false, true}) {
                CFpuTest t;
                if (dirtyRun)
                    DirtyUpperVectorState();
                else
                    CleanUpperVectorState();
                t.Run();
                (dirtyRun ? dirty : clean) = std::max(dirtyRun ? dirty : clean, t.Average());
            }
        }
    }
    EXPECT_GT(dirty, 0.9 * clean) << "clean " << clean << " MFlops, dirty " << dirty;
}
#endif
