#include "cli/record/reader.h"

#include "cli/record/keys.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

namespace kinetra {

namespace {

using Json = nlohmann::json;

[[noreturn]] void Fail(const std::string& where, const std::string& why) {
    throw RecordError(where.empty() ? why : where + ": " + why);
}

std::string Path(const std::string& parent, const char* key) {
    return parent.empty() ? std::string(key) : parent + "." + key;
}

std::string Found(const Json& v) {
    if (v.is_null())
        return "null";
    return std::string(v.is_object() || v.is_array() ? "an " : "a ") + v.type_name();
}

const Json* Member(const Json& object, const char* key, const std::string& where, bool required) {
    const auto it = object.find(key);
    if (it != object.end())
        return &*it;
    if (required)
        Fail(where, std::string("no \"") + key + "\"");
    return nullptr;
}

const Json& Object(const Json& v, const std::string& where) {
    if (!v.is_object())
        Fail(where, "an object expected, found " + Found(v));
    return v;
}

const Json& Array(const Json& v, const std::string& where) {
    if (!v.is_array())
        Fail(where, "an array expected, found " + Found(v));
    return v;
}

double Number(const Json& v, const std::string& where) {
    if (!v.is_number())
        Fail(where, "a number expected, found " + Found(v));
    const double d = v.get<double>();
    if (!std::isfinite(d))
        Fail(where, "not a finite number");
    return d;
}

// A number the writer leaves null when it is not known.
double NumberOrNull(const Json& v, const std::string& where) {
    return v.is_null() ? std::nan("") : Number(v, where);
}

// A number that cannot be below 0 (a rate, a time), or null when `null` allows it.
double NonNegative(const Json& v, const std::string& where, bool null = false) {
    const double d = null ? NumberOrNull(v, where) : Number(v, where);
    if (d < 0)
        Fail(where, "below 0");
    return d;
}

long long Integer(const Json& v, const std::string& where, long long low, long long high) {
    if (!v.is_number_integer())
        Fail(where, "a whole number expected, found " + Found(v));
    const long long n = v.get<long long>();
    if (n < low || n > high)
        Fail(where, std::to_string(n) + " is outside " + std::to_string(low) + " to " +
                        std::to_string(high));
    return n;
}

bool Bool(const Json& v, const std::string& where) {
    if (!v.is_boolean())
        Fail(where, "true or false expected, found " + Found(v));
    return v.get<bool>();
}

std::string String(const Json& v, const std::string& where) {
    if (!v.is_string())
        Fail(where, "a string expected, found " + Found(v));
    return v.get<std::string>();
}

// What a test measures is a rate, above 0, and of a size a machine reaches: a million million
// of its unit is past any (and past what the reports' columns hold).
constexpr double kLargestFigure = 1e12;
constexpr char kNoFigure[] = "not a figure any test measures: above 0 and at most 1e12 expected";

bool Measurable(double d) {
    return d > 0 && d <= kLargestFigure;
}

double Figure(const Json& v, const std::string& where) {
    const double d = Number(v, where);
    if (!Measurable(d))
        Fail(where, kNoFigure);
    return d;
}

// The optional members: read when present, checked all the same.
template <class Read, class T>
void Optional(const Json& object, const char* key, const std::string& where, T& out, Read read) {
    if (const Json* v = Member(object, key, where, false))
        out = read(*v, Path(where, key));
}

platform::LoadFacts Load(const Json& v, const std::string& where) {
    Object(v, where);
    platform::LoadFacts load;
    load.loadAverage =
        NumberOrNull(*Member(v, keys::kLoadAverage, where, true), Path(where, keys::kLoadAverage));
    load.stealSeconds = NumberOrNull(*Member(v, keys::kStealSeconds, where, true),
                                     Path(where, keys::kStealSeconds));
    load.cpuSeconds =
        NumberOrNull(*Member(v, keys::kCpuSeconds, where, true), Path(where, keys::kCpuSeconds));
    load.cpuMhz = NumberOrNull(*Member(v, keys::kCpuMhz, where, true), Path(where, keys::kCpuMhz));
    return load;
}

void ReadMachine(const Json& v, MachineInfo& m) {
    const std::string where = keys::kMachine;
    Object(v, where);
    const auto text = [](const Json& x, const std::string& w) { return String(x, w); };
    const auto number = [](const Json& x, const std::string& w) { return NumberOrNull(x, w); };
    Optional(v, keys::kCpuModel, where, m.facts.cpuModel, text);
    Optional(v, keys::kKernel, where, m.facts.kernel, text);
    Optional(v, keys::kDisplayPlatform, where, m.platform, text);
    Optional(v, keys::kCpuGovernor, where, m.facts.governors, text);
    Optional(v, keys::kHost, where, m.facts.host, text);
    Optional(v, keys::kDistribution, where, m.facts.distribution, text);
    Optional(v, keys::kRefreshHz, where, m.refreshHz, number);
    Optional(v, keys::kScaleFactor, where, m.scaleFactor, number);
    Optional(v, keys::kLogicalCpus, where, m.facts.logicalCpus,
             [](const Json& x, const std::string& w) { return int(Integer(x, w, 0, 1 << 20)); });
    Optional(v, keys::kPhysicalCores, where, m.facts.physicalCores,
             [](const Json& x, const std::string& w) { return int(Integer(x, w, 0, 1 << 20)); });
    Optional(v, keys::kMemoryBytes, where, m.facts.memoryBytes,
             [](const Json& x, const std::string& w) { return (long long)Number(x, w); });
    Optional(v, keys::kCpuQuota, where, m.cpuQuota, [](const Json& x, const std::string& w) {
        const double quota = NumberOrNull(x, w);
        if (quota < 0)
            Fail(w, "a quota below 0");
        return std::isnan(quota) ? 0.0 : quota;
    });
    Optional(v, keys::kAllowedCpus, where, m.allowedCpus, [](const Json& x, const std::string& w) {
        std::vector<int> cpus;
        for (const Json& c : Array(x, w))
            cpus.push_back(int(Integer(c, w + "[" + std::to_string(cpus.size()) + "]", 0, 65535)));
        return cpus;
    });
}

TestReport ReadTest(const Json& v, const std::string& where, int formatVersion) {
    Object(v, where);
    TestReport t;
    const std::string key = String(*Member(v, keys::kTest, where, true), Path(where, keys::kTest));
    for (int i = 0; i < kTestCount; ++i)
        if (key == kTestInfo[i].key)
            t.info = &kTestInfo[i];
    if (!t.info)
        Fail(Path(where, keys::kTest), "no test is called \"" + key + "\"");
    if (const Json* unit = Member(v, keys::kUnit, where, false);
        unit && String(*unit, Path(where, keys::kUnit)) != t.info->unit)
        Fail(Path(where, keys::kUnit), "\"" + unit->get<std::string>() + "\" is not the unit of " +
                                           key + ", \"" + t.info->unit + "\"");
    t.ran = Bool(*Member(v, keys::kRan, where, true), Path(where, keys::kRan));
    t.average = Number(*Member(v, keys::kAverage, where, true), Path(where, keys::kAverage));
    const std::string resultsAt = Path(where, keys::kResults);
    for (const Json& r : Array(*Member(v, keys::kResults, where, true), resultsAt))
        t.results.push_back(Figure(r, resultsAt + "[" + std::to_string(t.results.size()) + "]"));
    if (!t.ran && !t.results.empty())
        Fail(resultsAt, "results of a test that did not run");
    if (t.ran && !t.results.empty() && !Measurable(t.average))
        Fail(Path(where, keys::kAverage), kNoFigure);
    const auto text = [](const Json& x, const std::string& w) { return String(x, w); };
    const auto number = [](const Json& x, const std::string& w) { return NumberOrNull(x, w); };
    Optional(v, keys::kMessage, where, t.message, text);
    Optional(v, keys::kNote, where, t.note, text);
    Optional(v, keys::kDevice, where, t.device, text);
    Optional(v, keys::kStopped, where, t.stopped,
             [](const Json& x, const std::string& w) { return Bool(x, w); });
    Optional(v, keys::kRuns, where, t.runs,
             [](const Json& x, const std::string& w) { return int(Integer(x, w, 0, 1 << 30)); });
    Optional(v, keys::kScore, where, t.score,
             [](const Json& x, const std::string& w) { return int(Integer(x, w, 0, 300)); });
    Optional(v, keys::kReference, where, t.reference,
             [](const Json& x, const std::string& w) { return Number(x, w); });
    Optional(v, keys::kDeviceBytes, where, t.deviceBytes, [](const Json& x, const std::string& w) {
        const double d = NumberOrNull(x, w);
        return std::isnan(d) ? -1LL : (long long)d;
    });
    Optional(v, keys::kLogicalSectorBytes, where, t.sectorBytes,
             [](const Json& x, const std::string& w) {
                 const double d = NumberOrNull(x, w);
                 return std::isnan(d) ? 0 : int(d);
             });
    Optional(v, keys::kThreads, where, t.threads, [](const Json& x, const std::string& w) {
        return int(Integer(x, w, 1, kMaxThreads));
    });
    Optional(v, keys::kThreadMin, where, t.threadMin, number);
    Optional(v, keys::kThreadMax, where, t.threadMax, number);
    Optional(v, keys::kEfficiency, where, t.efficiency, number);
    Optional(v, keys::kSustained, where, t.sustained,
             [](const Json& x, const std::string& w) { return NonNegative(x, w, true); });
    Optional(v, keys::kSpanSeconds, where, t.spanSeconds,
             [](const Json& x, const std::string& w) { return NonNegative(x, w); });
    if (const Json* solo = Member(v, keys::kSoloResults, where, false)) {
        const std::string at = Path(where, keys::kSoloResults);
        for (const Json& r : Array(*solo, at))
            t.soloResults.push_back(
                Figure(r, at + "[" + std::to_string(t.soloResults.size()) + "]"));
    }
    if (const Json* cpus = Member(v, keys::kCpus, where, false)) {
        const std::string at = Path(where, keys::kCpus);
        for (const Json& c : Array(*cpus, at))
            t.cpus.push_back(
                int(Integer(c, at + "[" + std::to_string(t.cpus.size()) + "]", 0, 1 << 16)));
    }
    if (const Json* reads = Member(v, keys::kReads, where, false)) {
        const std::string at = Path(where, keys::kReads);
        for (const Json& r : Array(*reads, at))
            t.reads.push_back(String(r, at + "[" + std::to_string(t.reads.size()) + "]"));
    }
    // Which process made which result: version 2 says; a version 1 record was one process.
    if (formatVersion >= 2) {
        const std::string at = Path(where, keys::kProcessRuns);
        long long sum = 0;
        for (const Json& n : Array(*Member(v, keys::kProcessRuns, where, true), at)) {
            t.processRuns.push_back(
                int(Integer(n, at + "[" + std::to_string(t.processRuns.size()) + "]", 0, 1 << 30)));
            sum += t.processRuns.back();
        }
        if (sum != (long long)t.results.size())
            Fail(at, "counts " + std::to_string(sum) + " results, but there are " +
                         std::to_string(t.results.size()));
    } else if (!t.results.empty()) {
        t.processRuns = {int(t.results.size())};
    }
    // The batch each process came in, where a gate made the record.
    if (const Json* slots = Member(v, keys::kProcessSlots, where, false)) {
        const std::string at = Path(where, keys::kProcessSlots);
        for (const Json& n : Array(*slots, at))
            t.processSlots.push_back(int(
                Integer(n, at + "[" + std::to_string(t.processSlots.size()) + "]", 0, 1 << 20)));
        if (t.processSlots.size() != t.processRuns.size())
            Fail(at, std::to_string(t.processSlots.size()) + " slots for " +
                         std::to_string(t.processRuns.size()) + " processes");
    }
    // What other work took of each process's runs, where the record says it.
    const auto share = [](const Json& x, const std::string& w) {
        const double d = NumberOrNull(x, w);
        if (d < 0 || d > 1)
            Fail(w, "a share from 0 to 1 expected");
        return d;
    };
    Optional(v, keys::kWaitShare, where, t.waitShare, share);
    if (const Json* shares = Member(v, keys::kProcessWaitShares, where, false)) {
        const std::string at = Path(where, keys::kProcessWaitShares);
        for (const Json& w : Array(*shares, at))
            t.processWaitShares.push_back(
                share(w, at + "[" + std::to_string(t.processWaitShares.size()) + "]"));
        if (t.processWaitShares.size() != t.processRuns.size())
            Fail(at, std::to_string(t.processWaitShares.size()) + " shares for " +
                         std::to_string(t.processRuns.size()) + " processes");
    }
    return t;
}

// The storage test's object: its profiles' figures, when it ran.
std::vector<RecordedStorageProfile> ReadStorage(const Json& v) {
    const std::string where = keys::kStorage;
    Object(v, where);
    std::vector<RecordedStorageProfile> out;
    if (!Bool(*Member(v, keys::kRan, where, true), Path(where, keys::kRan)))
        return out;
    const std::string at = Path(where, keys::kStorageProfiles);
    std::set<std::pair<std::string, std::string>> seen;
    for (const Json& p : Array(*Member(v, keys::kStorageProfiles, where, true), at)) {
        const std::string w = at + "[" + std::to_string(out.size()) + "]";
        Object(p, w);
        RecordedStorageProfile f;
        const auto text = [&](const char* key) {
            return String(*Member(p, key, w, true), Path(w, key));
        };
        const auto figure = [&](const char* key) {
            return NonNegative(*Member(p, key, w, true), Path(w, key));
        };
        f.profile = text(keys::kStorageProfile);
        f.direction = text(keys::kStorageDirection);
        if (f.direction != "read" && f.direction != "write")
            Fail(Path(w, keys::kStorageDirection), "\"read\" or \"write\" expected");
        f.mbPerSecond = figure(keys::kMbPerSecond);
        f.iops = figure(keys::kIops);
        f.latencyMean = figure(keys::kLatencyMean);
        f.latencyP50 = figure(keys::kLatencyP50);
        f.latencyP99 = figure(keys::kLatencyP99);
        f.latencyP999 = figure(keys::kLatencyP999);
        f.latencyMax = figure(keys::kLatencyMax);
        std::string failure;
        Optional(p, keys::kFailure, w, failure,
                 [](const Json& x, const std::string& wx) { return String(x, wx); });
        f.failed = !failure.empty();
        if (!seen.insert({f.profile, f.direction}).second)
            Fail(w, "a second entry for " + f.profile + " " + f.direction);
        out.push_back(f);
    }
    return out;
}

// The syntax error as "line L, column C: what", from the parser's byte position.
std::string Located(const std::string& text, const Json::parse_error& e) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i + 1 < e.byte && i < text.size(); ++i)
        if (text[i] == '\n')
            ++line, column = 1;
        else
            ++column;
    std::string what = e.what();
    // The library's own words follow its "...: " prefix with the position it counted.
    const std::size_t colon = what.find(": ");
    if (colon != std::string::npos)
        what = what.substr(colon + 2);
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
}

} // namespace

RunRecord ParseRunRecord(const std::string& text) {
    // Duplicate keys and nesting are checked as the document is read: the library itself
    // keeps the last of two equal keys, and nests as deep as the text does.
    std::vector<std::set<std::string>> objects;
    const Json::parser_callback_t check = [&objects](int depth, Json::parse_event_t event,
                                                     Json& parsed) {
        if (depth > kMaxRecordDepth)
            throw RecordError("nested deeper than " + std::to_string(kMaxRecordDepth) +
                              " levels: no run record is");
        if (event == Json::parse_event_t::object_start)
            objects.emplace_back();
        else if (event == Json::parse_event_t::object_end && !objects.empty())
            objects.pop_back();
        else if (event == Json::parse_event_t::key && !objects.empty() &&
                 !objects.back().insert(parsed.get<std::string>()).second)
            throw RecordError("the key \"" + parsed.get<std::string>() +
                              "\" appears twice in one object");
        return true;
    };
    Json doc;
    try {
        doc = Json::parse(text, check);
    } catch (const Json::parse_error& e) {
        throw RecordError(Located(text, e));
    } catch (const Json::exception& e) {
        std::string what = e.what();
        throw RecordError(what.substr(what.find(']') + 2)); // "number overflow parsing '1e999'"
    }
    Object(doc, "the document");
    RunRecord record;
    const Json* version = Member(doc, keys::kFormatVersion, "", false);
    if (!version)
        Fail("", std::string("no \"") + keys::kFormatVersion +
                     "\": not a run record (kinetra-cli --record writes one)");
    record.formatVersion =
        int(Integer(*version, keys::kFormatVersion, keys::kOldestRecordFormatVersion,
                    keys::kRecordFormatVersion));
    Optional(doc, keys::kDate, "", record.date,
             [](const Json& x, const std::string& w) { return String(x, w); });
    Optional(doc, keys::kVersion, "", record.machine.version,
             [](const Json& x, const std::string& w) { return String(x, w); });
    if (const Json* machine = Member(doc, keys::kMachine, "", false))
        ReadMachine(*machine, record.machine);
    if (const Json* conditions = Member(doc, keys::kConditions, "", false)) {
        Object(*conditions, keys::kConditions);
        record.machine.atStart = Load(*Member(*conditions, keys::kStart, keys::kConditions, true),
                                      Path(keys::kConditions, keys::kStart));
        record.machine.atEnd = Load(*Member(*conditions, keys::kEnd, keys::kConditions, true),
                                    Path(keys::kConditions, keys::kEnd));
        record.hasConditions = true;
    }
    if (const Json* storage = Member(doc, keys::kStorage, "", false))
        record.storage = ReadStorage(*storage);
    std::set<std::pair<int, int>> seen; // (test, threads)
    for (const Json& t : Array(*Member(doc, keys::kTests, "", true), keys::kTests)) {
        const std::string where =
            std::string(keys::kTests) + "[" + std::to_string(record.tests.size()) + "]";
        record.tests.push_back(ReadTest(t, where, record.formatVersion));
        const int index = int(record.tests.back().info - kTestInfo);
        const int threads = record.tests.back().threads;
        if (!seen.insert({index, threads}).second)
            Fail(where, std::string("a second entry for ") + kTestInfo[index].key +
                            (threads > 1 ? " on " + std::to_string(threads) + " threads" : ""));
    }
    return record;
}

} // namespace kinetra
