/*
 * Turns one RunDescription into either of two JSON documents: the report, and the fuller record
 * that adds options, conditions and dates. Both public functions build their fixed members first,
 * with the tests written through the same helper, and then hand the document to Text. That step
 * adds the memory and storage members that were asked for and makes the string, so it has to come
 * last. The record::Documents value passed down tells the field writers which of the two is being
 * made.
 */
#include "cli/report/json.h"

#include "cli/record/fields.h"
#include "cli/record/keys.h"
#include "cli/report/memory.h"
#include "cli/report/storage.h"

namespace kinetra {

namespace {

using record::Written;

// Whether the run was stopped before its end, and by which signal.
Json Interruption(const RunDescription& run) {
    // The member is written either way: a run that was not stopped gets a default-constructed
    // Json, not an empty string.
    return run.interrupted.empty() ? Json() : Json(run.interrupted);
}

Json Tests(const RunDescription& run, record::Documents document) {
    // Made an array from the start, so that a run without tests still has an array here.
    Json tests = Json::array();
    for (const TestReport& t : run.tests)
        tests.push_back(Written(t, record::TestFields(), document));
    return tests;
}

// The memory curve and the storage profiles, where they were asked for; each member on a line.
std::string Text(Json& document, const RunDescription& run, record::Documents kind) {
    // Asked for, not ran, decides: a memory test that could not run still has its member.
    if (run.memoryAsked)
        document[keys::kMemory] = MemoryJson(run.memory);
    if (run.storageAsked)
        document[keys::kStorage] = StorageJson(run.storage, kind);
    return JsonText(document, {keys::kTests, keys::kMemory, "caches", "plateaus", "points",
                               keys::kStorage, keys::kStorageProfiles});
}

} // namespace

std::string FormatJson(const RunDescription& run) {
    Json document = {
        {keys::kVersion, run.machine.version},
        {keys::kInterrupted, Interruption(run)},
        {keys::kMachine, Written(run.machine, record::MachineFields(), record::kReport)},
        {keys::kTests, Tests(run, record::kReport)}};
    return Text(document, run, record::kReport);
}

std::string FormatRecord(const RunDescription& run) {
    const MachineInfo& m = run.machine;
    const CliOptions& options = run.options;
    // The drive is held as one character, so 'C' is written as "C:".
    Json document = {{keys::kFormatVersion, keys::kRecordFormatVersion},
                     {keys::kDate, run.startedUtc},
                     {keys::kVersion, m.version},
                     {keys::kInterrupted, Interruption(run)},
                     {keys::kMachine, Written(m, record::MachineFields(), record::kRecord)},
                     {keys::kConditions,
                      {{keys::kStart, Written(m.atStart, record::LoadFields(), record::kRecord)},
                       {keys::kEnd, Written(m.atEnd, record::LoadFields(), record::kRecord)}}},
                     {keys::kOptions,
                      {{keys::kOptionTests, options.tests.Keys()},
                       {keys::kOptionRuns, options.runs},
                       {keys::kOptionMinTime, options.minTime},
                       {keys::kOptionDrive, std::string(1, options.drive) + ":"},
                       {keys::kOptionReference, options.reference},
                       {keys::kOptionProcesses, ProcessCount(options)},
                       {keys::kOptionThreads, options.threads}}},
                     {keys::kTests, Tests(run, record::kRecord)}};
    // Written only when true; a reader must take a missing member as false.
    if (run.soFar)
        document[keys::kSoFar] = true;
    return Text(document, run, record::kRecord);
}

} // namespace kinetra
