// The names of the JSON report's and the run record's members, which the tables of members
// (record/fields.cpp) and the documents' outlines (report/json.cpp, record/reader.cpp) name.
#pragma once

namespace kinetra::keys {

// Version 2 added per test `process_runs`, `options.processes` and `conditions`.
inline constexpr int kRecordFormatVersion = 2;
// The reader accepts versions from this one to kRecordFormatVersion, both included. For version 1,
// ReadTest does not look for process_runs and counts all results of a test as one process's.
inline constexpr int kOldestRecordFormatVersion = 1; // one process per record

// Checked before the other members: a document without it is refused as no run record, and its
// value decides whether process_runs is required.
inline constexpr char kFormatVersion[] = "format_version";
inline constexpr char kDate[] = "date";
// A member of the document itself, though the reader keeps it in MachineInfo::version.
inline constexpr char kVersion[] = "version";

inline constexpr char kInterrupted[] = "interrupted"; // the signal's name, or null
// True in a record a run's process writes of what it has measured so far (ProcessOutput).
inline constexpr char kSoFar[] = "so_far";
inline constexpr char kStorage[] = "storage"; // the storage test's profiles
inline constexpr char kMachine[] = "machine";
inline constexpr char kCpuModel[] = "cpu_model";
inline constexpr char kKernel[] = "kernel";
inline constexpr char kDisplayPlatform[] = "display_platform";
inline constexpr char kRefreshHz[] = "refresh_hz";
inline constexpr char kCpuGovernor[] = "cpu_governor";
// The reader turns null into 0, which is how MachineInfo says that there is no quota.
inline constexpr char kCpuQuota[] = "cpu_quota";       // null: none
inline constexpr char kAllowedCpus[] = "allowed_cpus"; // the affinity mask
inline constexpr char kNotes[] = "notes";              // ConditionNotes
inline constexpr char kHost[] = "host";
inline constexpr char kDistribution[] = "distribution";
inline constexpr char kLogicalCpus[] = "logical_cpus";
inline constexpr char kPhysicalCores[] = "physical_cores";
inline constexpr char kMemoryBytes[] = "memory_bytes";
inline constexpr char kScaleFactor[] = "scale_factor";

// Holds a start and an end object. It may be left out as a whole, but once it is there both are
// required, each with its four figures, of which any may be null.
inline constexpr char kConditions[] = "conditions";
inline constexpr char kStart[] = "start";
inline constexpr char kEnd[] = "end";
inline constexpr char kLoadAverage[] = "load_average";
inline constexpr char kStealSeconds[] = "steal_seconds";
inline constexpr char kCpuSeconds[] = "cpu_seconds";
inline constexpr char kCpuMhz[] = "cpu_mhz";

// Some names below are spelled like those of a test or of the document ("runs", "tests",
// "reference", "threads"). They belong to a different object, so changing one constant must not
// change the other.
inline constexpr char kOptions[] = "options";
inline constexpr char kOptionTests[] = "tests";
inline constexpr char kOptionRuns[] = "runs";
inline constexpr char kOptionMinTime[] = "min_time";
inline constexpr char kOptionDrive[] = "drive";
inline constexpr char kOptionReference[] = "reference";
inline constexpr char kOptionProcesses[] = "processes";

inline constexpr char kTests[] = "tests";
inline constexpr char kTest[] = "test";
inline constexpr char kUnit[] = "unit";
inline constexpr char kRan[] = "ran";
inline constexpr char kMessage[] = "message";
inline constexpr char kRuns[] = "runs";
inline constexpr char kAverage[] = "average";
inline constexpr char kShown[] = "shown";
inline constexpr char kMedian[] = "median";
inline constexpr char kMin[] = "min";
inline constexpr char kMax[] = "max";
inline constexpr char kCv[] = "cv";
inline constexpr char kCiLow[] = "ci_low";
inline constexpr char kCiHigh[] = "ci_high";
inline constexpr char kStopped[] = "stopped";
inline constexpr char kScore[] = "score";
inline constexpr char kReference[] = "reference";
inline constexpr char kResults[] = "results";
inline constexpr char kProcessRuns[] = "process_runs";
inline constexpr char kProcessSlots[] = "process_slots"; // each process's batch; only a gate's
inline constexpr char kReads[] = "reads";
inline constexpr char kNote[] = "note";
inline constexpr char kWaitShare[] = "wait_share"; // of the runs' time, waiting for a CPU
inline constexpr char kDisturbedProcesses[] = "disturbed_processes";
inline constexpr char kProcessWaitShares[] = "process_wait_shares"; // per process, or null
inline constexpr char kSustained[] = "sustained";                   // null: not measured
inline constexpr char kSpanSeconds[] = "span_seconds"; // the wall-clock span it is over
inline constexpr char kDevice[] = "device";
// The reader turns null into -1 here and into 0 for the sector size below, the values TestReport
// uses for unknown.
inline constexpr char kDeviceBytes[] = "device_bytes";
inline constexpr char kLogicalSectorBytes[] = "logical_sector_bytes";
inline constexpr char kThreads[] = "threads";
inline constexpr char kThreadMin[] = "thread_min";
inline constexpr char kThreadMax[] = "thread_max";
inline constexpr char kEfficiency[] = "efficiency";
inline constexpr char kSoloResults[] = "solo_results"; // one thread alone, between the rounds
inline constexpr char kCpus[] = "cpus";
inline constexpr char kOptionThreads[] = "threads";
inline constexpr char kMemory[] = "memory";

// A storage profile's.
inline constexpr char kStorageProfiles[] = "profiles";
inline constexpr char kStorageProfile[] = "profile";
inline constexpr char kStorageDirection[] = "direction";
inline constexpr char kStorageSeconds[] = "seconds";
inline constexpr char kStorageIos[] = "ios"; // a window's, reads and writes
inline constexpr char kStorageReads[] = "reads";
inline constexpr char kStorageWrites[] = "writes";
inline constexpr char kStorageBytes[] = "bytes";
inline constexpr char kStorageWindows[] = "windows";
inline constexpr char kStorageRange[] = "range";
inline constexpr char kMibPerSecond[] = "mib_per_second";              // of 2^20 bytes
inline constexpr char kDecimalMbPerSecond[] = "mb_per_second_decimal"; // of 10^6 bytes
inline constexpr char kOldMbPerSecond[] = "mb_per_second"; // 2^20, in records from before
inline constexpr char kIops[] = "iops";
inline constexpr char kLatencyMean[] = "latency_mean_seconds";
inline constexpr char kLatencyP50[] = "latency_p50_seconds";
inline constexpr char kLatencyP99[] = "latency_p99_seconds";
inline constexpr char kLatencyP999[] = "latency_p999_seconds";
inline constexpr char kLatencyMax[] = "latency_max_seconds";
inline constexpr char kQueueDepth[] = "queue_depth";
inline constexpr char kDeviceQueueDepth[] = "device_queue_depth";
inline constexpr char kReadsFrom[] = "reads_from";
inline constexpr char kFailure[] = "failure";
inline constexpr char kLatencyHistogram[] = "latency_histogram"; // the record's alone

} // namespace kinetra::keys
