/*
 * Turns the JSON text of a run record into a RunRecord, or throws RecordError at the first thing
 * wrong with it. ParseProcessOutput cuts a process's output into records and hands them, last
 * first, to ParseRunRecord, which checks keys and depth during the parse and then reads the
 * members. The format version is read before the tests because ReadTest decides by it how
 * processRuns is filled. Field tables do the plain reading; the code here adds the rules that span
 * several members.
 */
#include "cli/record/reader.h"

#include "cli/record/keys.h"

#include "cli/record/fields.h"

#include <set>

namespace kinetra {

namespace {

using namespace record;

// Fills `t` from the field table, then checks what no single field can show. The process counts
// are settled before the slots and wait shares, which are measured against them.
void ReadTest(const Json& v, const std::string& where, int formatVersion, TestReport& t) {
    ReadFields(v, where, TestFields(), t);
    const std::string resultsAt = Path(where, keys::kResults);
    if (!t.ran && !t.results.empty())
        Fail(resultsAt, "results of a test that did not run");
    if (t.ran && !t.results.empty() && !Measurable(t.average))
        Fail(Path(where, keys::kAverage), kNoFigure);
    // Which process made which result: version 2 says; a version 1 record was one process.
    const std::string runsAt = Path(where, keys::kProcessRuns);
    if (formatVersion >= 2) {
        Member(v, keys::kProcessRuns, where, true);
        // A long long, so that adding int counts does not overflow. Counts of 5, 5 and 4 fit 14
        // results; 5 and 5 would be refused as counting 10.
        long long sum = 0;
        for (int n : t.processRuns)
            sum += n;
        if (sum != (long long)t.results.size())
            Fail(runsAt, "counts " + std::to_string(sum) + " results, but there are " +
                             std::to_string(t.results.size()));
    } else {
        // Whatever a version 1 record gave here is dropped: 14 results become {14}, and no results
        // leave the list empty.
        t.processRuns.clear();
        if (!t.results.empty())
            t.processRuns = {int(t.results.size())};
    }
    if (Member(v, keys::kProcessSlots, where, false) &&
        t.processSlots.size() != t.processRuns.size())
        Fail(Path(where, keys::kProcessSlots),
             std::to_string(t.processSlots.size()) + " slots for " +
                 std::to_string(t.processRuns.size()) + " processes");
    if (Member(v, keys::kProcessWaitShares, where, false) &&
        t.processWaitShares.size() != t.processRuns.size())
        Fail(Path(where, keys::kProcessWaitShares),
             std::to_string(t.processWaitShares.size()) + " shares for " +
                 std::to_string(t.processRuns.size()) + " processes");
}

// The storage test's object: its profiles' figures, when it ran.
std::vector<RecordedStorageProfile> ReadStorage(const Json& v) {
    const std::string where = keys::kStorage;
    ObjectAt(v, where);
    std::vector<RecordedStorageProfile> out;
    // A test that did not run gives an empty list, and its profiles are not looked at.
    if (!Truth(*Member(v, keys::kRan, where, true), Path(where, keys::kRan)))
        return out;
    const std::string at = Path(where, keys::kStorageProfiles);
    std::set<std::pair<std::string, std::string>> seen;
    for (const Json& p : ArrayAt(*Member(v, keys::kStorageProfiles, where, true), at)) {
        const std::string w = at + "[" + std::to_string(out.size()) + "]";
        RecordedStorageProfile f;
        ReadFields(p, w, StorageProfileFields(), f);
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
    // `objects` holds the keys seen so far in each object still open, innermost last, so
    // {"a":{"a":1}} passes and {"a":1,"a":2} throws. A RecordError thrown here is no
    // Json::exception, so it leaves past both handlers below.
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
        // False would make the library drop the value from the document.
        return true;
    };
    Json doc;
    try {
        doc = Json::parse(text, check);
    } catch (const Json::parse_error& e) {
        // parse_error derives from Json::exception, so its handler has to come first to give the
        // position.
        throw RecordError(Located(text, e));
    } catch (const Json::exception& e) {
        std::string what = e.what();
        throw RecordError(what.substr(what.find(']') + 2)); // "number overflow parsing '1e999'"
    }
    ObjectAt(doc, "the document");
    RunRecord record;
    const Json* version = Member(doc, keys::kFormatVersion, "", false);
    if (!version)
        Fail("", std::string("no \"") + keys::kFormatVersion +
                     "\": not a run record (kinetra-cli --record writes one)");
    record.formatVersion =
        int(Integer(*version, keys::kFormatVersion, keys::kOldestRecordFormatVersion,
                    keys::kRecordFormatVersion));
    if (const Json* date = Member(doc, keys::kDate, "", false))
        record.date = Text(*date, keys::kDate);
    if (const Json* made = Member(doc, keys::kVersion, "", false))
        record.machine.version = Text(*made, keys::kVersion);
    if (const Json* machine = Member(doc, keys::kMachine, "", false))
        ReadFields(*machine, keys::kMachine, MachineFields(), record.machine);
    if (const Json* conditions = Member(doc, keys::kConditions, "", false)) {
        ObjectAt(*conditions, keys::kConditions);
        // Once the conditions are there, both loads are required; hasConditions is set only after
        // both have been read.
        ReadFields(*Member(*conditions, keys::kStart, keys::kConditions, true),
                   Path(keys::kConditions, keys::kStart), LoadFields(), record.machine.atStart);
        ReadFields(*Member(*conditions, keys::kEnd, keys::kConditions, true),
                   Path(keys::kConditions, keys::kEnd), LoadFields(), record.machine.atEnd);
        record.hasConditions = true;
    }
    if (const Json* soFar = Member(doc, keys::kSoFar, "", false)) {
        if (!soFar->is_boolean())
            Fail(keys::kSoFar, "not true or false");
        record.soFar = soFar->get<bool>();
    }
    if (const Json* memory = Member(doc, keys::kMemory, "", false)) {
        ReadFields(*memory, keys::kMemory, MemoryFields(), record.memory);
        record.hasMemory = true;
    }
    if (const Json* storage = Member(doc, keys::kStorage, "", false)) {
        record.storage = ReadStorage(*storage);
        // The same object is read a second time, for what belongs to the whole test; the profiles
        // are then added from the list above, converted by FiguresOf.
        ReadFields(*storage, keys::kStorage, StorageRunFields(), record.storageRun);
        for (const RecordedStorageProfile& p : record.storage)
            record.storageRun.profiles.push_back(FiguresOf(p));
        record.hasStorage = true;
    }
    std::set<std::pair<int, int>> seen; // (test, threads)
    for (const Json& t : ArrayAt(*Member(doc, keys::kTests, "", true), keys::kTests)) {
        const std::string where =
            std::string(keys::kTests) + "[" + std::to_string(record.tests.size()) + "]";
        // `where` is built before emplace_back grows the list, so the size it used is this test's
        // index.
        ReadTest(t, where, record.formatVersion, record.tests.emplace_back());
        // The subtraction needs info to point into kTestInfo, which reading the test's fields has
        // to have set.
        const int index = int(record.tests.back().info - kTestInfo);
        const int threads = record.tests.back().threads;
        if (!seen.insert({index, threads}).second)
            Fail(where, std::string("a second entry for ") + kTestInfo[index].key +
                            (threads > 1 ? " on " + std::to_string(threads) + " threads" : ""));
    }
    return record;
}

ProcessOutput ParseProcessOutput(const std::string& out) {
    // One piece to begin with, for what precedes the first separator: with records A and B the
    // pieces are "", A and B.
    std::vector<std::string> records(1);
    for (char c : out)
        if (c == kRecordSeparator)
            records.emplace_back();
        else
            records.back() += c;
    ProcessOutput result;
    // From the last: a record cut off as the process was killed does not read.
    for (std::size_t i = records.size(); i-- > 0 && !result.record;) {
        if (records[i].find_first_not_of(" \n") == std::string::npos)
            continue;
        try {
            result.record = ParseRunRecord(records[i]);
            // If B is cut off, A is read at index 1 of 3 pieces, so `whole` is false. A separator
            // with nothing after it does the same, since the blank piece still counts.
            result.whole = i + 1 == records.size() && !result.record->soFar;
        } catch (const RecordError& e) {
            // Going backwards, the failure kept is that of the last record that is not blank; it
            // stays set even if an earlier one reads.
            if (result.error.empty())
                result.error = e.what();
        }
    }
    if (!result.record && result.error.empty())
        result.error = "no record";
    return result;
}

} // namespace kinetra
