/*
 * Holds the tables that turn a run's structures into JSON and back: one row a key, with a function
 * that writes it, one that reads it, or both. The readers check types and ranges through the
 * functions at the top, which end in Fail, so bad input leaves as a RecordError naming the path to
 * the value. A null reader marks a member that is written but not read back. Order matters in the
 * tables, since some readers use members that earlier rows have filled. Recorded and FiguresOf
 * convert between a storage measurement and its recorded form.
 */
#include "cli/record/fields.h"

#include "cli/record/keys.h"

#include <cmath>

namespace kinetra::record {

// Throws and so never returns: the callers go on to use the value straight after their check, with
// no branch of their own. With an empty where only the reason is given, without a leading colon.
void Fail(const std::string& where, const std::string& why) {
    throw RecordError(where.empty() ? why : where + ": " + why);
}

// Builds the dotted path that error messages show: "storage" and "iops" give "storage.iops", and
// at the top, where parent is empty, the key stands alone.
std::string Path(const std::string& parent, const char* key) {
    return parent.empty() ? std::string(key) : parent + "." + key;
}

namespace {

std::string Found(const Json& v) {
    if (v.is_null())
        return "null";
    return std::string(v.is_object() || v.is_array() ? "an " : "a ") + v.type_name();
}

} // namespace

// The pointer leads into object and lasts no longer than it. With required set it is never null,
// because Fail throws, so such callers dereference it at once; otherwise nullptr means the key is
// absent, while a key holding null still gives a pointer to that null.
const Json* Member(const Json& object, const char* key, const std::string& where, bool required) {
    const auto it = object.find(key);
    if (it != object.end())
        return &*it;
    if (required)
        Fail(where, std::string("no \"") + key + "\"");
    return nullptr;
}

const Json& ObjectAt(const Json& v, const std::string& where) {
    if (!v.is_object())
        Fail(where, "an object expected, found " + Found(v));
    return v;
}

const Json& ArrayAt(const Json& v, const std::string& where) {
    if (!v.is_array())
        Fail(where, "an array expected, found " + Found(v));
    return v;
}

// The result is always finite: NaN and the infinities are refused, so callers may compare it
// without thinking of NaN. A figure that may be missing is null in JSON and goes through
// NumberOrNull instead.
double Number(const Json& v, const std::string& where) {
    if (!v.is_number())
        Fail(where, "a number expected, found " + Found(v));
    const double d = v.get<double>();
    if (!std::isfinite(d))
        Fail(where, "not a finite number");
    return d;
}

// Null comes back as NaN, the mark for a figure that is missing. Every comparison with NaN is
// false except !=, and the range checks built on this function rely on that.
double NumberOrNull(const Json& v, const std::string& where) {
    return v.is_null() ? std::nan("") : Number(v, where);
}

// Null passes as NaN, since NaN < 0 is false, where NonNegative below refuses null outright; 0
// passes in both.
double NonNegativeOrNull(const Json& v, const std::string& where) {
    const double d = NumberOrNull(v, where);
    if (d < 0)
        Fail(where, "below 0");
    return d;
}

double NonNegative(const Json& v, const std::string& where) {
    const double d = Number(v, where);
    if (d < 0)
        Fail(where, "below 0");
    return d;
}

// Both ends are allowed: 0 and 1 pass, 1.01 fails. Null gives NaN, for which neither comparison
// holds, so a share that is not known passes too.
double Share(const Json& v, const std::string& where) {
    const double d = NumberOrNull(v, where);
    if (d < 0 || d > 1)
        Fail(where, "a share from 0 to 1 expected");
    return d;
}

// Both bounds are inclusive. A number written with a fraction or an exponent is refused even when
// its value is whole, so 3 passes and 3.0 does not; Count is the reader that accepts both forms.
// Callers that narrow the result to int rely on high to keep it in range.
long long Integer(const Json& v, const std::string& where, long long low, long long high) {
    if (!v.is_number_integer())
        Fail(where, "a whole number expected, found " + Found(v));
    const long long n = v.get<long long>();
    if (n < low || n > high)
        Fail(where, std::to_string(n) + " is outside " + std::to_string(low) + " to " +
                        std::to_string(high));
    return n;
}

bool Truth(const Json& v, const std::string& where) {
    if (!v.is_boolean())
        Fail(where, "true or false expected, found " + Found(v));
    return v.get<bool>();
}

std::string Text(const Json& v, const std::string& where) {
    if (!v.is_string())
        Fail(where, "a string expected, found " + Found(v));
    return v.get<std::string>();
}

// What a test measures is a rate, above 0, and of a size a machine reaches: a million million
// of its unit is past any (and past what the reports' columns hold).
const char kNoFigure[] = "not a figure any test measures: above 0 and at most 1e12 expected";

bool Measurable(double d) {
    return d > 0 && d <= kLargestFigure;
}

double Figure(const Json& v, const std::string& where) {
    const double d = Number(v, where);
    if (!Measurable(d))
        Fail(where, kNoFigure);
    return d;
}

namespace {

// A count (of bytes, of I/Os): a whole number, or in records before 64-bit integers were
// written as such, a number that is one ("1.2e+06").
long long Count(const Json& v, const std::string& where) {
    if (v.is_number_integer())
        return Integer(v, where, 0, 1LL << 62);
    const double d = NonNegative(v, where);
    // Comparing with floor lets 1.2e+06 through as 1200000 and refuses 1.5. The limit of 2^62
    // keeps the cast below within long long; for a double such as 1e30 the cast would be
    // undefined.
    if (d != std::floor(d) || d > double(1LL << 62))
        Fail(where, "a whole number expected");
    return (long long)d;
}
// The member to fill is a template argument, so each use is a function of its own that captures
// nothing and can stand in a table row. The unary plus makes the member a plain value: decltype of
// out.*To alone would be a reference type, to which the count cannot be cast.
template <auto To> void CountInto(const Json& v, const std::string& w, auto& out) {
    out.*To = decltype(+(out.*To))(Count(v, w));
}

// The readers of the rows: a member's value into `out`.
template <auto To> void TextInto(const Json& v, const std::string& w, auto& out) {
    out.*To = Text(v, w);
}
template <auto To> void NumberOrNullInto(const Json& v, const std::string& w, auto& out) {
    out.*To = NumberOrNull(v, w);
}
template <auto To> void NonNegativeInto(const Json& v, const std::string& w, auto& out) {
    out.*To = NonNegative(v, w);
}
template <auto To> void TruthInto(const Json& v, const std::string& w, auto& out) {
    out.*To = Truth(v, w);
}
// Low and High are template arguments too, so the range stands in the row itself; it must lie
// within the member's type, since the cast does not check.
template <auto To, long long Low, long long High>
void IntegerInto(const Json& v, const std::string& w, auto& out) {
    out.*To = decltype(+(out.*To))(Integer(v, w, Low, High));
}

// A display's refresh rate or scale: 0 means there was none to ask, written as null.
Json Known(double v) {
    // The comparison is false for NaN as well as for 0, so both are written as null.
    return v > 0 ? Json(v) : Json();
}
// The reverse of Known: null gives 0, so a value that was not known comes through writing and
// reading unchanged as 0.
double ZeroForNull(const Json& v, const std::string& w) {
    const double d = NumberOrNull(v, w);
    return std::isnan(d) ? 0.0 : d;
}

using M = MachineInfo;
// Rows for what lies in m.facts use lambdas of their own, because it is one level deeper than a
// pointer to a member of MachineInfo reaches; TextInto and its kin fit only the direct members.
const Field<M> kMachineFields[] = {
    {keys::kCpuModel, [](const M& m) { return Json(m.facts.cpuModel); },
     [](const Json& v, const std::string& w, M& m) { m.facts.cpuModel = Text(v, w); }},
    {keys::kKernel, [](const M& m) { return Json(m.facts.kernel); },
     [](const Json& v, const std::string& w, M& m) { m.facts.kernel = Text(v, w); }},
    {keys::kDisplayPlatform, [](const M& m) { return Json(m.platform); }, TextInto<&M::platform>},
    {keys::kRefreshHz, [](const M& m) { return Known(m.refreshHz); },
     [](const Json& v, const std::string& w, M& m) { m.refreshHz = NumberOrNull(v, w); }},
    {keys::kCpuGovernor, [](const M& m) { return Json(m.facts.governors); },
     [](const Json& v, const std::string& w, M& m) { m.facts.governors = Text(v, w); }},
    {keys::kCpuQuota, [](const M& m) { return Known(m.cpuQuota); },
     [](const Json& v, const std::string& w, M& m) {
         // The sign is tested before null is turned into 0: NaN < 0 is false, so null passes and
         // becomes 0, which Known writes as null again.
         const double quota = NumberOrNull(v, w);
         if (quota < 0)
             Fail(w, "a quota below 0");
         m.cpuQuota = std::isnan(quota) ? 0.0 : quota;
     }},
    {keys::kAllowedCpus, [](const M& m) { return Json(m.allowedCpus); },
     [](const Json& v, const std::string& w, M& m) {
         m.allowedCpus = ListOf<int>(
             v, w, [](const Json& c, const std::string& at) { return Integer(c, at, 0, 65535); });
     }},
    {keys::kNotes, [](const M& m) { return Json(ConditionNotes(m)); }, nullptr},
    {keys::kHost, [](const M& m) { return Json(m.facts.host); },
     [](const Json& v, const std::string& w, M& m) { m.facts.host = Text(v, w); }, kRecord},
    {keys::kDistribution, [](const M& m) { return Json(m.facts.distribution); },
     [](const Json& v, const std::string& w, M& m) { m.facts.distribution = Text(v, w); }, kRecord},
    {keys::kLogicalCpus, [](const M& m) { return Json(m.facts.logicalCpus); },
     [](const Json& v, const std::string& w, M& m) {
         m.facts.logicalCpus = int(Integer(v, w, 0, 1 << 20));
     },
     kRecord},
    {keys::kPhysicalCores, [](const M& m) { return Json(m.facts.physicalCores); },
     [](const Json& v, const std::string& w, M& m) {
         m.facts.physicalCores = int(Integer(v, w, 0, 1 << 20));
     },
     kRecord},
    {keys::kMemoryBytes, [](const M& m) { return Json(m.facts.memoryBytes); },
     [](const Json& v, const std::string& w, M& m) { m.facts.memoryBytes = Count(v, w); }, kRecord},
    {keys::kScaleFactor, [](const M& m) { return Known(m.scaleFactor); },
     [](const Json& v, const std::string& w, M& m) { m.scaleFactor = ZeroForNull(v, w); }, kRecord},
};

using L = platform::LoadFacts;
const Field<L> kLoadFields[] = {
    {keys::kLoadAverage, [](const L& l) { return OrNull(l.loadAverage); },
     NumberOrNullInto<&L::loadAverage>, kRecord, nullptr, true},
    {keys::kStealSeconds, [](const L& l) { return OrNull(l.stealSeconds); },
     NumberOrNullInto<&L::stealSeconds>, kRecord, nullptr, true},
    {keys::kCpuSeconds, [](const L& l) { return OrNull(l.cpuSeconds); },
     NumberOrNullInto<&L::cpuSeconds>, kRecord, nullptr, true},
    {keys::kCpuMhz, [](const L& l) { return OrNull(l.cpuMhz); }, NumberOrNullInto<&L::cpuMhz>,
     kRecord, nullptr, true},
};

using T = TestReport;
// A test without results has no median, spread or range: null, not 0.
Json OfResults(const T& t, double ResultStats::*figure) {
    return t.results.empty() ? Json() : OrNull(StatsOf(t.results).*figure);
}
// The condition for the rows that describe a series on several threads; with one thread there is
// no spread between threads to tell of.
bool OnThreads(const T& t) {
    return t.threads > 1;
}
std::vector<double> Figures(const Json& v, const std::string& w) {
    return ListOf<double>(v, w, Figure);
}

// Figures worked out from the results, such as the median or the spread, have no reader: reading
// takes the results alone, and the figures are worked out again when they are next written.
const Field<T> kTestFields[] = {
    // The test is read first: the unit is checked against it.
    {keys::kTest, [](const T& t) { return Json(t.info->key); },
     [](const Json& v, const std::string& w, T& t) {
         // Needs t.info to be null beforehand, or an unknown name would go unnoticed and keep the
         // old test. On a match it points into kTestInfo, which lives as long as the program;
         // later rows and their conditions dereference it without a check.
         const std::string key = Text(v, w);
         for (int i = 0; i < kTestCount; ++i)
             if (key == kTestInfo[i].key)
                 t.info = &kTestInfo[i];
         if (!t.info)
             Fail(w, "no test is called \"" + key + "\"");
     },
     kBoth, nullptr, true},
    {keys::kUnit, [](const T& t) { return Json(t.info->unit); },
     [](const Json& v, const std::string& w, T& t) {
         // The unit must match letter for letter, as no figure is converted: results in another
         // unit would otherwise be taken as if they were in this one.
         if (const std::string unit = Text(v, w); unit != t.info->unit)
             Fail(w, "\"" + unit + "\" is not the unit of " + t.info->key + ", \"" + t.info->unit +
                         "\"");
     }},
    {keys::kRan, [](const T& t) { return Json(t.ran); }, TruthInto<&T::ran>, kBoth, nullptr, true},
    {keys::kMessage, [](const T& t) { return Json(t.message); }, TextInto<&T::message>},
    {keys::kRuns, [](const T& t) { return Json(t.runs); }, IntegerInto<&T::runs, 0, 1 << 30>},
    {keys::kAverage, [](const T& t) { return OrNull(t.average); },
     [](const Json& v, const std::string& w, T& t) { t.average = Number(v, w); }, kBoth, nullptr,
     true},
    {keys::kShown, [](const T& t) { return Json(ShownValue(*t.info, t.average)); }, nullptr},
    {keys::kMedian, [](const T& t) { return OfResults(t, &ResultStats::median); }, nullptr},
    {keys::kMin, [](const T& t) { return OfResults(t, &ResultStats::min); }, nullptr},
    {keys::kMax, [](const T& t) { return OfResults(t, &ResultStats::max); }, nullptr},
    {keys::kCv, [](const T& t) { return OfResults(t, &ResultStats::cv); }, nullptr},
    {keys::kCiLow, [](const T& t) { return OrNull(StatsOf(t.results).ciLow); }, nullptr},
    {keys::kCiHigh, [](const T& t) { return OrNull(StatsOf(t.results).ciHigh); }, nullptr},
    {keys::kStopped, [](const T& t) { return Json(t.stopped); }, TruthInto<&T::stopped>},
    {keys::kScore, [](const T& t) { return Json(t.score); }, IntegerInto<&T::score, 0, 300>},
    {keys::kReference, [](const T& t) { return OrNull(t.reference); },
     [](const Json& v, const std::string& w, T& t) { t.reference = Number(v, w); }},
    {keys::kThreads, [](const T& t) { return Json(t.threads); },
     IntegerInto<&T::threads, 1, kMaxThreads>},
    {keys::kSustained, [](const T& t) { return OrNull(t.sustained); },
     [](const Json& v, const std::string& w, T& t) { t.sustained = NonNegativeOrNull(v, w); }},
    {keys::kSpanSeconds, [](const T& t) { return OrNull(t.spanSeconds); },
     NonNegativeInto<&T::spanSeconds>},
    {keys::kThreadMin, [](const T& t) { return OrNull(t.threadMin); },
     NumberOrNullInto<&T::threadMin>, kBoth, OnThreads},
    {keys::kThreadMax, [](const T& t) { return OrNull(t.threadMax); },
     NumberOrNullInto<&T::threadMax>, kBoth, OnThreads},
    {keys::kEfficiency, [](const T& t) { return OrNull(t.efficiency); },
     NumberOrNullInto<&T::efficiency>, kBoth, OnThreads},
    {keys::kCpus, [](const T& t) { return Json(t.cpus); },
     [](const Json& v, const std::string& w, T& t) {
         t.cpus = ListOf<int>(
             v, w, [](const Json& c, const std::string& at) { return Integer(c, at, 0, 1 << 16); });
     },
     kBoth, OnThreads},
    {keys::kSoloResults, [](const T& t) { return OrNull(t.soloResults); },
     [](const Json& v, const std::string& w, T& t) { t.soloResults = Figures(v, w); }, kBoth,
     OnThreads},
    {keys::kResults, [](const T& t) { return OrNull(t.results); },
     [](const Json& v, const std::string& w, T& t) { t.results = Figures(v, w); }, kBoth, nullptr,
     true},
    // Which process made which result; a record of one process says it was one.
    {keys::kProcessRuns,
     [](const T& t) {
         // With 5 results and no processRuns this writes [5]; with neither it writes an empty
         // list, so no process is claimed for a test that made no results.
         return t.processRuns.empty() && !t.results.empty() ? Json::array({t.results.size()})
                                                            : Json(t.processRuns);
     },
     [](const Json& v, const std::string& w, T& t) {
         t.processRuns = ListOf<int>(
             v, w, [](const Json& n, const std::string& at) { return Integer(n, at, 0, 1 << 30); });
     },
     kRecord},
    {keys::kProcessWaitShares,
     [](const T& t) {
         // The same rule as for the runs above: where no list was kept but there are results, one
         // process is assumed and its share is the test's own waitShare, so both lists have one
         // entry.
         return t.processWaitShares.empty() && !t.results.empty()
                    ? Json::array({OrNull(t.waitShare)})
                    : OrNull(t.processWaitShares);
     },
     [](const Json& v, const std::string& w, T& t) {
         // Share lets null through as NaN, so a process whose share is not known keeps its place
         // in the list.
         t.processWaitShares = ListOf<double>(v, w, Share);
     },
     kRecord},
    // The batch each process came in, where a gate made the record.
    {keys::kProcessSlots, [](const T& t) { return Json(t.processSlots); },
     [](const Json& v, const std::string& w, T& t) {
         t.processSlots = ListOf<int>(
             v, w, [](const Json& n, const std::string& at) { return Integer(n, at, 0, 1 << 20); });
     },
     kRecord, [](const T& t) { return !t.processSlots.empty(); }},
    {keys::kReads, [](const T& t) { return Json(t.reads); },
     [](const Json& v, const std::string& w, T& t) { t.reads = ListOf<std::string>(v, w, Text); }},
    {keys::kNote, [](const T& t) { return Json(t.note); }, TextInto<&T::note>},
    {keys::kWaitShare, [](const T& t) { return OrNull(t.waitShare); },
     [](const Json& v, const std::string& w, T& t) { t.waitShare = Share(v, w); }},
    {keys::kDisturbedProcesses, [](const T& t) { return Json(DisturbedCount(ProcessShares(t))); },
     nullptr},
    // The drive the Disk test read.
    {keys::kDevice, [](const T& t) { return Json(t.device); }, TextInto<&T::device>, kRecord,
     [](const T& t) { return t.info->kind == TestKind::Disk; }},
    {keys::kDeviceBytes,
     [](const T& t) { return t.deviceBytes < 0 ? Json() : Json(t.deviceBytes); },
     [](const Json& v, const std::string& w, T& t) {
         // Here -1 stands for a size that is not known and is written as null; a size of 0 would
         // be written as 0.
         t.deviceBytes = v.is_null() ? -1 : Count(v, w);
     },
     kRecord, [](const T& t) { return t.info->kind == TestKind::Disk; }},
    {keys::kLogicalSectorBytes,
     [](const T& t) { return t.sectorBytes ? Json(t.sectorBytes) : Json(); },
     [](const Json& v, const std::string& w, T& t) {
         // Unlike the size above, 0 is the mark for not known, so null and 0 both read as 0.
         t.sectorBytes = v.is_null() ? 0 : int(Integer(v, w, 0, 1 << 20));
     },
     kRecord, [](const T& t) { return t.info->kind == TestKind::Disk; }},
};

using P = RecordedStorageProfile;
// The direction row must stay ahead of the row for reads, whose reader looks at it: in an older
// record of a write profile, "reads" of 5000 goes to writes and leaves reads as it was. A profile
// that only reads or only writes gets one of the two counts, and a mixed one both. The decimal
// rate is worked out as it is written: 100 MiB/s becomes 104.8576 MB/s.
const Field<P> kStorageProfileFields[] = {
    {keys::kStorageProfile, [](const P& p) { return Json(p.profile); }, TextInto<&P::profile>,
     kBoth, nullptr, true},
    {keys::kStorageDirection, [](const P& p) { return Json(p.direction); },
     [](const Json& v, const std::string& w, P& p) {
         p.direction = Text(v, w);
         // Checked here because the rows after this one, and their conditions, compare with these
         // exact words: any other would get both counts written, like a mixed profile.
         if (p.direction != "read" && p.direction != "write" && p.direction != "mixed")
             Fail(w, "\"read\", \"write\" or \"mixed\" expected");
     },
     kBoth, nullptr, true},
    {keys::kThreads, [](const P& p) { return Json(p.threads); },
     IntegerInto<&P::threads, 1, kMaxThreads>},
    {keys::kStorageSeconds, [](const P& p) { return OrNull(p.seconds); },
     NonNegativeInto<&P::seconds>},
    // Each count named for what it counts; before, a write profile's writes were "reads".
    {keys::kStorageReads, [](const P& p) { return Json(p.reads); },
     [](const Json& v, const std::string& w, P& p) {
         (p.direction == "write" ? p.writes : p.reads) = Count(v, w);
     },
     kBoth, [](const P& p) { return p.direction != "write"; }},
    {keys::kStorageWrites, [](const P& p) { return Json(p.writes); }, CountInto<&P::writes>, kBoth,
     [](const P& p) { return p.direction != "read"; }},
    {keys::kStorageBytes, [](const P& p) { return Json(p.bytes); }, CountInto<&P::bytes>},
    {keys::kMibPerSecond, [](const P& p) { return OrNull(p.mibPerSecond); },
     NonNegativeInto<&P::mibPerSecond>},
    // What records before had for the same figure (MB of 2^20 bytes), read, never written.
    {keys::kOldMbPerSecond, nullptr, NonNegativeInto<&P::mibPerSecond>, 0},
    {keys::kDecimalMbPerSecond, [](const P& p) { return OrNull(p.mibPerSecond * 1.048576); },
     nullptr},
    {keys::kIops, [](const P& p) { return OrNull(p.iops); }, NonNegativeInto<&P::iops>, kBoth,
     nullptr, true},
    {keys::kLatencyMean, [](const P& p) { return OrNull(p.latencyMean); },
     NonNegativeInto<&P::latencyMean>, kBoth, nullptr, true},
    {keys::kLatencyP50, [](const P& p) { return OrNull(p.latencyP50); },
     NonNegativeInto<&P::latencyP50>, kBoth, nullptr, true},
    {keys::kLatencyP99, [](const P& p) { return OrNull(p.latencyP99); },
     NonNegativeInto<&P::latencyP99>, kBoth, nullptr, true},
    {keys::kLatencyP999, [](const P& p) { return OrNull(p.latencyP999); },
     NonNegativeInto<&P::latencyP999>, kBoth, nullptr, true},
    {keys::kLatencyMax, [](const P& p) { return OrNull(p.latencyMax); },
     NonNegativeInto<&P::latencyMax>, kBoth, nullptr, true},
    {keys::kQueueDepth, [](const P& p) { return OrNull(p.queueDepth); },
     [](const Json& v, const std::string& w, P& p) { p.queueDepth = NonNegativeOrNull(v, w); }},
    {keys::kDeviceQueueDepth, [](const P& p) { return OrNull(p.deviceQueueDepth); },
     [](const Json& v, const std::string& w, P& p) {
         p.deviceQueueDepth = NonNegativeOrNull(v, w);
     }},
    {keys::kReadsFrom, [](const P& p) { return Json(p.readsFrom); }, TextInto<&P::readsFrom>},
    {keys::kFailure, [](const P& p) { return Json(p.failure); }, TextInto<&P::failure>},
    {keys::kStorageRange, [](const P& p) { return OrNull(FiguresOf(p).Range()); }, nullptr,
     kReport},
    {keys::kStorageWindows,
     [](const P& p) {
         // Begins as an array so that a profile with no windows gives [] rather than null, which
         // is what an empty Json would be. Each window becomes an object, because every inner pair
         // begins with a string.
         Json out = Json::array();
         for (const StorageWindow& w : p.windows)
             out.push_back(Json{{keys::kStorageSeconds, OrNull(w.seconds)},
                                {keys::kStorageIos, w.ios},
                                {keys::kStorageBytes, w.bytes},
                                {keys::kLatencyP50, OrNull(w.latencyP50)},
                                {keys::kLatencyP99, OrNull(w.latencyP99)}});
         return out;
     },
     [](const Json& v, const std::string& w, P& p) {
         p.windows = ListOf<StorageWindow>(v, w, [](const Json& e, const std::string& at) {
             ObjectAt(e, at);
             // Dereferenced at once, as Member throws when a required key is absent; the reference
             // holds while e does.
             const auto member = [&](const char* key) -> const Json& {
                 return *Member(e, key, at, true);
             };
             StorageWindow window;
             window.seconds =
                 NonNegative(member(keys::kStorageSeconds), Path(at, keys::kStorageSeconds));
             window.ios =
                 std::uint64_t(Count(member(keys::kStorageIos), Path(at, keys::kStorageIos)));
             window.bytes =
                 std::uint64_t(Count(member(keys::kStorageBytes), Path(at, keys::kStorageBytes)));
             window.latencyP50 =
                 NonNegative(member(keys::kLatencyP50), Path(at, keys::kLatencyP50));
             window.latencyP99 =
                 NonNegative(member(keys::kLatencyP99), Path(at, keys::kLatencyP99));
             return window;
         });
     }},
    // The distribution itself, in nanoseconds: each bucket that holds I/Os as [its least
    // value, its count], and the exact least, largest and sum.
    {keys::kLatencyHistogram,
     [](const P& p) {
         const LatencyHistogram::Parts parts = p.latency.ToParts();
         Json buckets = Json::array();
         for (const auto& [low, count] : parts.buckets)
             buckets.push_back(Json::array({low, count}));
         return Json{{"min_ns", parts.minNs},
                     {"max_ns", parts.maxNs},
                     {"sum_ns", parts.sumNs},
                     {"buckets", buckets}};
     },
     [](const Json& v, const std::string& w, P& p) {
         ObjectAt(v, w);
         const auto count = [&](const char* key) {
             return std::uint64_t(Count(*Member(v, key, w, true), Path(w, key)));
         };
         LatencyHistogram::Parts parts;
         parts.minNs = count("min_ns");
         parts.maxNs = count("max_ns");
         parts.sumNs = count("sum_ns");
         const std::string at = Path(w, "buckets");
         for (const Json& b : ArrayAt(*Member(v, "buckets", w, true), at)) {
             // The number of buckets accepted so far is this one's index, because each pass either
             // adds one or throws; a third entry that is wrong is named with [2] at its end.
             const std::string bw = at + "[" + std::to_string(parts.buckets.size()) + "]";
             if (ArrayAt(b, bw).size() != 2)
                 Fail(bw, "a bucket is [its least value, its count]");
             const std::uint64_t low = std::uint64_t(Count(b[0], bw + "[0]"));
             const std::uint64_t n = std::uint64_t(Integer(b[1], bw + "[1]", 1, 1LL << 62));
             // After a bucket that starts at 200, one at 200 or at 100 is refused, so no bucket
             // comes twice and the list stays sorted. The test for an empty list must come first,
             // since back() is undefined on one.
             if (!LatencyHistogram::IsBucketLow(low) ||
                 (!parts.buckets.empty() && low <= parts.buckets.back().first))
                 Fail(bw, "not a bucket's least value, in rising order");
             parts.buckets.emplace_back(low, n);
         }
         // Looked at only when there are buckets, since an empty distribution has no least or
         // largest value to put in order.
         if (!parts.buckets.empty() && parts.minNs > parts.maxNs)
             Fail(w, "its least value is above its largest");
         p.latency = LatencyHistogram::FromParts(parts);
     },
     kRecord},
};

using Run = StorageRun;
// The storage test's object but its profiles, which their own table writes.
const Field<Run> kStorageRunFields[] = {
    {keys::kRan, [](const Run& r) { return Json(r.ran); }, TruthInto<&Run::ran>, kBoth, nullptr,
     true},
    {keys::kMessage, [](const Run& r) { return Json(r.message); }, TextInto<&Run::message>},
    {"drive", [](const Run& r) { return Json(r.drive); }, TextInto<&Run::drive>},
    {keys::kDevice, [](const Run& r) { return Json(r.device); }, TextInto<&Run::device>},
    {keys::kDeviceBytes, [](const Run& r) { return Json(r.deviceBytes); },
     [](const Json& v, const std::string& w, Run& r) {
         // This member may hold -1, which Count would refuse as below 0, so whole numbers go
         // through Integer with a low of -1. Count is left for the older spelling, such as
         // 1.2e+06.
         r.deviceBytes = v.is_number_integer() ? Integer(v, w, -1, 1LL << 62) : Count(v, w);
     }},
    {"test_file", [](const Run& r) { return Json(r.testFile); }, TruthInto<&Run::testFile>},
    {keys::kNote, [](const Run& r) { return Json(r.note); }, TextInto<&Run::note>},
    {"engine", [](const Run& r) { return Json(r.engine); }, TextInto<&Run::engine>},
    {"seconds_each", [](const Run& r) { return OrNull(r.secondsEach); },
     NonNegativeInto<&Run::secondsEach>},
    {"windows_each", [](const Run& r) { return Json(r.windows); },
     IntegerInto<&Run::windows, 1, 1000>},
    {"preset", [](const Run& r) { return Json(r.preset); }, TextInto<&Run::preset>},
};

// A list of structures, each written and read with its table.
template <class E> Json ListWritten(const std::vector<E>& list, std::span<const Field<E>> fields) {
    // An empty list gives [] and not null. A row's writer is handed only its structure and not the
    // kind of output being made, so the elements are written with kBoth.
    Json out = Json::array();
    for (const E& e : list)
        out.push_back(Written(e, fields, kBoth));
    return out;
}
template <class E>
std::vector<E> ListRead(const Json& v, const std::string& w, std::span<const Field<E>> fields) {
    std::vector<E> out;
    for (const Json& element : ArrayAt(v, w)) {
        // Named before it is added: the order a call's arguments are made in is the compiler's.
        const std::string at = w + "[" + std::to_string(out.size()) + "]";
        // The element is filled where it stands in the list; the reference from emplace_back is
        // used before the next one is added, which may move the elements. A reader that throws
        // abandons the whole list.
        ReadFields(element, at, fields, out.emplace_back());
    }
    return out;
}

using C = CacheLevel;
const Field<C> kCacheFields[] = {
    {"level", [](const C& c) { return Json(c.level); }, IntegerInto<&C::level, 0, 16>, kBoth,
     nullptr, true},
    {"type", [](const C& c) { return Json(c.type); }, TextInto<&C::type>},
    {"bytes", [](const C& c) { return Json(c.bytes); }, CountInto<&C::bytes>, kBoth, nullptr, true},
    {"shared_by", [](const C& c) { return Json(c.sharedBy); },
     IntegerInto<&C::sharedBy, 0, 1 << 20>},
};

using Plateau = MemoryPlateau;
// Worked out of the points and the caches where it is read: not read back.
const Field<Plateau> kPlateauFields[] = {
    {"level", [](const Plateau& p) { return Json(p.name); }, nullptr},
    {"from_bytes", [](const Plateau& p) { return Json(p.fromBytes); }, nullptr},
    {"to_bytes", [](const Plateau& p) { return Json(p.toBytes); }, nullptr},
    {"mb_per_second", [](const Plateau& p) { return OrNull(p.mbPerSecond); }, nullptr},
    {"ns_per_load", [](const Plateau& p) { return OrNull(p.nsPerLoad); }, nullptr},
    {"all_threads_mb_per_second", [](const Plateau& p) { return OrNull(p.allMbPerSecond); },
     nullptr},
};

using Point = MemoryPoint;
const Field<Point> kPointFields[] = {
    {"bytes", [](const Point& p) { return Json(p.bytes); }, CountInto<&Point::bytes>, kBoth,
     nullptr, true},
    {"mb_per_second", [](const Point& p) { return OrNull(p.mbPerSecond); },
     NonNegativeInto<&Point::mbPerSecond>, kBoth, nullptr, true},
    {"ns_per_load", [](const Point& p) { return OrNull(p.nsPerLoad); },
     NonNegativeInto<&Point::nsPerLoad>, kBoth, nullptr, true},
    {"all_threads_mb_per_second", [](const Point& p) { return OrNull(p.allMbPerSecond); },
     [](const Json& v, const std::string& w, Point& p) {
         p.allMbPerSecond = NonNegativeOrNull(v, w);
     }},
    {"load_bits", [](const Point& p) { return Json(p.loadBits); },
     IntegerInto<&Point::loadBits, 0, 4096>},
    {"all_threads_spread", [](const Point& p) { return OrNull(p.allSpread); },
     [](const Json& v, const std::string& w, Point& p) { p.allSpread = NonNegativeOrNull(v, w); }},
};

using Curve = MemoryCurve;
// The caches, plateaus and points are lists with tables of their own, which must therefore be
// defined above this one. The largest size on all threads is written only when the curve was
// measured on more than one.
const Field<Curve> kMemoryFields[] = {
    {keys::kRan, [](const Curve& c) { return Json(c.ran); }, TruthInto<&Curve::ran>, kBoth, nullptr,
     true},
    {keys::kMessage, [](const Curve& c) { return Json(c.message); }, TextInto<&Curve::message>},
    {"capped", [](const Curve& c) { return Json(c.capped); }, TruthInto<&Curve::capped>},
    {"room_bytes", [](const Curve& c) { return Json(c.roomBytes); }, CountInto<&Curve::roomBytes>},
    {"cgroup_limit_bytes", [](const Curve& c) { return Json(c.cgroupLimitBytes); },
     CountInto<&Curve::cgroupLimitBytes>},
    {keys::kUnit, [](const Curve&) { return Json("MB/s"); }, nullptr},
    {"load_bits", [](const Curve& c) { return Json(c.loadBits); },
     IntegerInto<&Curve::loadBits, 0, 4096>},
    {"huge_page_bytes", [](const Curve& c) { return Json(c.hugePageBytes); },
     CountInto<&Curve::hugePageBytes>},
    {"buffer_bytes", [](const Curve& c) { return Json(c.bufferBytes); },
     CountInto<&Curve::bufferBytes>},
    {keys::kThreads, [](const Curve& c) { return Json(c.threads); },
     IntegerInto<&Curve::threads, 1, kMaxThreads>},
    {"seconds", [](const Curve& c) { return OrNull(c.seconds); }, NonNegativeInto<&Curve::seconds>},
    {"all_threads_largest_bytes", [](const Curve& c) { return Json(c.allLargest); },
     CountInto<&Curve::allLargest>, kBoth, [](const Curve& c) { return c.threads > 1; }},
    {keys::kCpus, [](const Curve& c) { return Json(c.cpus); },
     [](const Json& v, const std::string& w, Curve& c) {
         c.cpus = ListOf<int>(
             v, w, [](const Json& n, const std::string& at) { return Integer(n, at, 0, 1 << 16); });
     }},
    {"caches", [](const Curve& c) { return ListWritten<C>(c.caches, kCacheFields); },
     [](const Json& v, const std::string& w, Curve& c) {
         c.caches = ListRead<C>(v, w, kCacheFields);
     }},
    {"plateaus", [](const Curve& c) { return ListWritten<Plateau>(c.plateaus, kPlateauFields); },
     nullptr},
    {"points", [](const Curve& c) { return ListWritten<Point>(c.points, kPointFields); },
     [](const Json& v, const std::string& w, Curve& c) {
         // After reading, c.plateaus is still as it was; it has to be worked out from these points
         // and the caches.
         c.points = ListRead<Point>(v, w, kPointFields);
     }},
};

} // namespace

// The six functions here are the way to the tables, which are private to this file. The spans own
// nothing and stay valid to the end of the program, as the arrays they show are static.
std::span<const Field<MachineInfo>> MachineFields() {
    return kMachineFields;
}
std::span<const Field<platform::LoadFacts>> LoadFields() {
    return kLoadFields;
}
std::span<const Field<TestReport>> TestFields() {
    return kTestFields;
}
std::span<const Field<RecordedStorageProfile>> StorageProfileFields() {
    return kStorageProfileFields;
}
std::span<const Field<MemoryCurve>> MemoryFields() {
    return kMemoryFields;
}
std::span<const Field<StorageRun>> StorageRunFields() {
    return kStorageRunFields;
}

} // namespace kinetra::record

namespace kinetra {

// Makes the flat form that the table writes. Rates, mean and percentiles are worked out from f
// here and then fixed: changing the counts or the histogram of the result afterwards does not
// update them.
RecordedStorageProfile Recorded(const StorageFigures& f) {
    const LatencyHistogram& h = f.latency;
    RecordedStorageProfile p;
    p.profile = f.profile;
    p.direction = f.direction;
    p.threads = f.threads;
    p.seconds = f.seconds;
    p.reads = (long long)f.Reads();
    p.writes = (long long)f.writes;
    p.bytes = (long long)f.bytes;
    p.mibPerSecond = f.MibPerSecond();
    p.iops = f.Iops();
    // The histogram counts in nanoseconds and the record holds seconds: 250000 ns becomes 0.00025.
    p.latencyMean = h.MeanNs() / 1e9;
    p.latencyP50 = h.PercentileNs(0.5) / 1e9;
    p.latencyP99 = h.PercentileNs(0.99) / 1e9;
    p.latencyP999 = h.PercentileNs(0.999) / 1e9;
    p.latencyMax = double(h.MaxNs()) / 1e9;
    p.queueDepth = f.inFlight;
    p.deviceQueueDepth = f.deviceInFlight;
    p.readsFrom = f.readsFrom;
    p.failure = f.failure;
    p.latency = f.latency;
    p.windows = f.windows;
    return p;
}

// The reverse of Recorded, but not member for member: the rates, the mean and the percentiles of p
// are not copied over, since StorageFigures gives them through its own methods and its histogram.
StorageFigures FiguresOf(const RecordedStorageProfile& p) {
    StorageFigures f;
    f.profile = p.profile;
    f.direction = p.direction;
    f.threads = p.threads;
    f.seconds = p.seconds;
    // Both counts are at least 0 when they come through Count, so the cast keeps the sum: 700
    // reads and 300 writes give 1000. Adding them also suits an older write profile, whose count
    // the reads row has put in writes.
    f.ios = std::uint64_t(p.reads + p.writes);
    f.writes = std::uint64_t(p.writes);
    f.bytes = std::uint64_t(p.bytes);
    f.latency = p.latency;
    f.inFlight = p.queueDepth;
    f.deviceInFlight = p.deviceQueueDepth;
    f.readsFrom = p.readsFrom;
    f.failure = p.failure;
    // Copied before the test below, which makes up a window only where this list is empty and time
    // was measured. That window covers all of p.seconds with all the I/Os and takes its
    // percentiles from p, in seconds; with p.seconds of 0 the list stays empty.
    f.windows = p.windows;
    // A record from before kept one window: its figures.
    if (f.windows.empty() && p.seconds > 0)
        f.windows.push_back({p.seconds, f.ios, f.bytes, p.latencyP50, p.latencyP99});
    return f;
}

} // namespace kinetra
