#include "cli/report/storage.h"

#include "cli/record/keys.h"
#include "cli/report/common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kinetra {

using report::Number;

namespace {

// Microseconds, to about three significant digits.
std::string Micros(double ns) {
    const double us = ns / 1000;
    return Number(us, us >= 100 ? 0 : us >= 10 ? 1 : 2);
}

} // namespace

std::string StorageTable(const StorageRun& run) {
    if (!run.ran)
        return "storage: not run: " + run.message + "\n";
    std::string out = "storage: " + (run.drive.empty() ? "" : run.drive + " ") + run.device +
                      (run.testFile ? ", direct I/O, " : ", read-only, direct I/O, ") + run.engine +
                      ", " + Number(run.secondsEach, 1) + " s a profile\n";
    // On a test file each profile writes, then reads: W and R say which.
    const auto name = [&run](const StorageFigures& f) {
        return run.testFile ? f.profile + (f.direction == "write" ? " W" : " R") : f.profile;
    };
    int width = 11; // the profile column: as wide as its longest name ("RND4K Q32T16 W": 14)
    for (const StorageFigures& f : run.profiles)
        width = std::max(width, int(name(f).size()));
    char line[256];
    const char* const row = "%-*s %8s %8s %7s %7s %7s %7s %8s %5s\n";
    std::snprintf(line, sizeof line, row, width, "profile", "MB/s", "IOPS", "mean", "p50", "p99",
                  "p99.9", "max", "QD");
    out += line;
    for (const StorageFigures& f : run.profiles) {
        const LatencyHistogram& h = f.latency;
        std::snprintf(line, sizeof line, row, width, name(f).c_str(),
                      Number(f.MbPerSecond(), 1).c_str(), Number(f.Iops(), 0).c_str(),
                      Micros(h.MeanNs()).c_str(), Micros(h.PercentileNs(0.5)).c_str(),
                      Micros(h.PercentileNs(0.99)).c_str(), Micros(h.PercentileNs(0.999)).c_str(),
                      Micros(double(h.MaxNs())).c_str(), Number(f.inFlight, 1).c_str());
        out += line;
        if (!f.failure.empty())
            out += "      stopped early: " + f.failure + "\n";
    }
    out += run.testFile
               ? "      MB of 2^20 bytes, latencies in microseconds, QD the mean I/Os in flight\n"
               : "      MB of 2^20 bytes, latencies in microseconds, QD the mean reads in flight\n";
    // What the kernel says of the same windows: the depth the device saw, and where the reads
    // came from.
    std::string depths, from;
    bool known = false;
    for (const StorageFigures& f : run.profiles) {
        known = known || std::isfinite(f.deviceInFlight);
        depths += (depths.empty() ? "" : ", ") +
                  (std::isfinite(f.deviceInFlight) ? Number(f.deviceInFlight, 1) : "-");
        from += (from.empty() ? "" : ", ") + f.readsFrom;
    }
    if (known)
        out += "      the device's own counters: QD " + depths + "\n";
    if (!run.testFile)
        out += "      reads from: " + from + "\n";
    for (const std::string& note : {run.message, run.note})
        if (!note.empty())
            for (const std::string& part : report::Wrapped("note: " + note, 74))
                out += "      " + part + "\n";
    return out;
}

void StorageJson(JsonWriter& json, const StorageRun& run) {
    json.Object(true)
        .Member(keys::kRan, run.ran)
        .Member("message", run.message)
        .Member("drive", run.drive)
        .Member("device", run.device)
        .Member("device_bytes", double(run.deviceBytes))
        .Member("test_file", run.testFile)
        .Member("note", run.note)
        .Member("engine", run.engine)
        .Member("seconds_each", run.secondsEach)
        .Member("unit", "MB/s")
        .Key(keys::kStorageProfiles)
        .Array(true);
    for (const StorageFigures& f : run.profiles) {
        const LatencyHistogram& h = f.latency;
        json.Object()
            .Member(keys::kStorageProfile, f.profile)
            .Member(keys::kStorageDirection, f.direction)
            .Member("threads", f.threads)
            .Member("seconds", f.seconds)
            .Member("reads", double(f.reads))
            .Member("bytes", double(f.bytes))
            .Member(keys::kMbPerSecond, f.MbPerSecond())
            .Member(keys::kIops, f.Iops())
            .Member(keys::kLatencyMean, h.MeanNs() / 1e9)
            .Member(keys::kLatencyP50, h.PercentileNs(0.5) / 1e9)
            .Member(keys::kLatencyP99, h.PercentileNs(0.99) / 1e9)
            .Member(keys::kLatencyP999, h.PercentileNs(0.999) / 1e9)
            .Member(keys::kLatencyMax, double(h.MaxNs()) / 1e9)
            .Member("queue_depth", f.inFlight)
            .Member("device_queue_depth", f.deviceInFlight)
            .Member("reads_from", f.readsFrom)
            .Member(keys::kFailure, f.failure)
            .End();
    }
    json.End().End();
}

} // namespace kinetra
