#include "cli/record/keys.h"
#include "cli/report/common.h"
#include "cli/report/json_writer.h"
#include "cli/report/memory.h"
#include "cli/report/storage.h"

#include "cli/report/json.h"
#include "stats/result_stats.h"

#include <cmath>

namespace kinetra {

namespace {

// A display's refresh rate or scale: 0 means there was none to ask, written as null.
double Known(double v) {
    return v > 0 ? v : std::nan("");
}

void Load(JsonWriter& json, const char* key, const platform::LoadFacts& load) {
    json.Key(key)
        .Object()
        .Member(keys::kLoadAverage, load.loadAverage)
        .Member(keys::kStealSeconds, load.stealSeconds)
        .Member(keys::kCpuSeconds, load.cpuSeconds)
        .Member(keys::kCpuMhz, load.cpuMhz)
        .End();
}

// The machine's members both documents have.
JsonWriter& MachineCore(JsonWriter& json, const MachineInfo& m) {
    json.Member(keys::kCpuModel, m.facts.cpuModel)
        .Member(keys::kKernel, m.facts.kernel)
        .Member(keys::kDisplayPlatform, m.platform)
        .Member(keys::kRefreshHz, Known(m.refreshHz))
        .Member(keys::kCpuGovernor, m.facts.governors)
        .Member(keys::kCpuQuota, Known(m.cpuQuota));
    json.Key(keys::kAllowedCpus).Array();
    for (int c : m.allowedCpus)
        json.Value(c);
    json.End().Key(keys::kNotes).Array();
    for (const std::string& note : ConditionNotes(m))
        json.Value(note);
    return json.End();
}

// A test's figures, up to and with its single results.
JsonWriter& TestFigures(JsonWriter& json, const TestReport& t) {
    const ResultStats s = StatsOf(t.results);
    // A test without results has no median, spread or range: null, not 0.
    const auto of = [&t](double v) { return t.results.empty() ? std::nan("") : v; };
    json.Member(keys::kTest, t.info->key)
        .Member(keys::kUnit, t.info->unit)
        .Member(keys::kRan, t.ran)
        .Member(keys::kMessage, t.message)
        .Member(keys::kRuns, t.runs)
        .Member(keys::kAverage, t.average)
        .Member(keys::kShown, ShownValue(*t.info, t.average))
        .Member(keys::kMedian, of(s.median))
        .Member(keys::kMin, of(s.min))
        .Member(keys::kMax, of(s.max))
        .Member(keys::kCv, of(s.cv))
        .Member(keys::kCiLow, s.ciLow)
        .Member(keys::kCiHigh, s.ciHigh)
        .Member(keys::kStopped, t.stopped)
        .Member(keys::kScore, t.score)
        .Member(keys::kReference, t.reference)
        .Member(keys::kThreads, t.threads)
        .Member(keys::kSustained, t.sustained)
        .Member(keys::kSpanSeconds, t.spanSeconds);
    if (t.threads > 1) {
        json.Member(keys::kThreadMin, t.threadMin)
            .Member(keys::kThreadMax, t.threadMax)
            .Member(keys::kEfficiency, t.efficiency)
            .Key(keys::kCpus)
            .Array();
        for (int cpu : t.cpus)
            json.Value(cpu);
        json.End().Key(keys::kSoloResults).Array();
        for (double v : t.soloResults)
            json.Value(v);
        json.End();
    }
    json.Key(keys::kResults).Array();
    for (double r : t.results)
        json.Value(r);
    return json.End();
}

// What was read, the caution about the figure, and what other work took of the runs.
JsonWriter& TestNotes(JsonWriter& json, const TestReport& t) {
    json.Key(keys::kReads).Array();
    for (const std::string& r : t.reads)
        json.Value(r);
    return json.End()
        .Member(keys::kNote, t.note)
        .Member(keys::kWaitShare, t.waitShare)
        .Member(keys::kDisturbedProcesses, DisturbedCount(ProcessShares(t)));
}

// Whether the run was stopped before its end, and by which signal.
void Interruption(JsonWriter& json, const RunDescription& run) {
    json.Key(keys::kInterrupted);
    if (!run.interrupted.empty())
        json.Value(run.interrupted);
    else
        json.Value(std::nan(""));
}

} // namespace

std::string FormatJson(const RunDescription& run) {
    JsonWriter json;
    json.Object(true).Member(keys::kVersion, run.machine.version);
    Interruption(json, run);
    MachineCore(json.Key(keys::kMachine).Object(), run.machine).End();
    json.Key(keys::kTests).Array(true);
    for (const TestReport& t : run.tests)
        TestNotes(TestFigures(json.Object(), t), t).End();
    json.End();
    if (run.memoryAsked)
        MemoryJson(json.Key(keys::kMemory), run.memory);
    if (run.storageAsked)
        StorageJson(json.Key(keys::kStorage), run.storage);
    return json.End().Text();
}

std::string FormatRecord(const RunDescription& run) {
    const MachineInfo& m = run.machine;
    const CliOptions& options = run.options;
    JsonWriter json;
    json.Object(true)
        .Member(keys::kFormatVersion, keys::kRecordFormatVersion)
        .Member(keys::kDate, run.startedUtc)
        .Member(keys::kVersion, m.version);
    Interruption(json, run);
    MachineCore(json.Key(keys::kMachine).Object(), m)
        .Member(keys::kHost, m.facts.host)
        .Member(keys::kDistribution, m.facts.distribution)
        .Member(keys::kLogicalCpus, m.facts.logicalCpus)
        .Member(keys::kPhysicalCores, m.facts.physicalCores)
        .Member(keys::kMemoryBytes, double(m.facts.memoryBytes))
        .Member(keys::kScaleFactor, Known(m.scaleFactor))
        .End();
    json.Key(keys::kConditions).Object();
    Load(json, keys::kStart, m.atStart);
    Load(json, keys::kEnd, m.atEnd);
    json.End();
    json.Key(keys::kOptions)
        .Object()
        .Member(keys::kOptionTests, options.tests.Keys())
        .Member(keys::kOptionRuns, options.runs)
        .Member(keys::kOptionMinTime, options.minTime)
        .Member(keys::kOptionDrive, std::string(1, options.drive) + ":")
        .Member(keys::kOptionReference, options.reference)
        .Member(keys::kOptionProcesses, ProcessCount(options))
        .Member(keys::kOptionThreads, options.threads)
        .End();
    json.Key(keys::kTests).Array(true);
    for (const TestReport& t : run.tests) {
        TestFigures(json.Object(), t).Key(keys::kProcessRuns).Array();
        if (t.processRuns.empty() && !t.results.empty())
            json.Value(int(t.results.size()));
        for (int n : t.processRuns)
            json.Value(n);
        json.End().Key(keys::kProcessWaitShares).Array();
        if (t.processWaitShares.empty() && !t.results.empty())
            json.Value(t.waitShare);
        for (double w : t.processWaitShares)
            json.Value(w);
        json.End();
        if (!t.processSlots.empty()) {
            json.Key(keys::kProcessSlots).Array();
            for (int slot : t.processSlots)
                json.Value(slot);
            json.End();
        }
        TestNotes(json, t);
        if (t.info->kind == TestKind::Disk)
            json.Member(keys::kDevice, t.device)
                .Member(keys::kDeviceBytes,
                        t.deviceBytes < 0 ? std::nan("") : double(t.deviceBytes))
                .Member(keys::kLogicalSectorBytes,
                        t.sectorBytes ? double(t.sectorBytes) : std::nan(""));
        json.End();
    }
    json.End();
    if (run.memoryAsked)
        MemoryJson(json.Key(keys::kMemory), run.memory);
    if (run.storageAsked)
        StorageJson(json.Key(keys::kStorage), run.storage);
    return json.End().Text();
}

} // namespace kinetra
