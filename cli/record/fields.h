// The members of the run record and of the JSON report, one table per structure: the writer
// walks a table to make a structure's object and the reader walks the same table to take it
// back, each member's key, its value's check and the documents it is written in on one row.
#pragma once

#include "cli/record/record.h"

#include "cli/record/json_text.h"

#include <cmath>
#include <span>
#include <string>

namespace kinetra {

namespace record {

// The documents a member is written in: the JSON report, the run record or both.
enum Documents : unsigned { kReport = 1u, kRecord = 2u, kBoth = kReport | kRecord };

template <class S> struct Field {
    const char* key;
    Json (*write)(const S&);
    // Null: not read back (it is worked out of the rest, or the writer's alone).
    void (*read)(const Json& value, const std::string& where, S& out);
    unsigned documents = kBoth;
    bool (*when)(const S&) = nullptr; // written only where it holds
    bool required = false;            // a document without it is refused
};

// The object of `value` in `document`: each member its table writes there, in the table's
// order.
template <class S>
Json Written(const S& value, std::span<const Field<S>> fields, Documents document) {
    Json out = Json::object();
    for (const Field<S>& f : fields)
        if ((f.documents & document) && (!f.when || f.when(value)))
            out[f.key] = f.write(value);
    return out;
}

// Reading strictly: each throws RecordError naming `where` when the value is not what it says.
[[noreturn]] void Fail(const std::string& where, const std::string& why);
std::string Path(const std::string& parent, const char* key); // "tests[0].average"
const Json& ObjectAt(const Json& v, const std::string& where);
const Json& ArrayAt(const Json& v, const std::string& where);
// The member `key` of `object`, or null where it has none; missing and `required`: refused.
const Json* Member(const Json& object, const char* key, const std::string& where, bool required);
double Number(const Json& v, const std::string& where);       // finite
double NumberOrNull(const Json& v, const std::string& where); // null: NaN
double NonNegative(const Json& v, const std::string& where);
double NonNegativeOrNull(const Json& v, const std::string& where);
double Share(const Json& v, const std::string& where); // 0 to 1, or null
long long Integer(const Json& v, const std::string& where, long long low, long long high);
bool Truth(const Json& v, const std::string& where);
std::string Text(const Json& v, const std::string& where);
// What a test measures: above 0 and at most kLargestFigure.
double Figure(const Json& v, const std::string& where);
bool Measurable(double figure);
inline constexpr double kLargestFigure = 1e12;
extern const char kNoFigure[]; // why a value is not a figure
// Each element of an array read with `read`, named by its index.
template <class T, class Read>
std::vector<T> ListOf(const Json& v, const std::string& where, Read read) {
    std::vector<T> out;
    for (const Json& element : ArrayAt(v, where))
        out.push_back(T(read(element, where + "[" + std::to_string(out.size()) + "]")));
    return out;
}

// Each member of `fields` that `object` has, read in the table's order (a member's reading may
// use what those before it read); a required one missing is refused.
template <class S>
void ReadFields(const Json& object, const std::string& where, std::span<const Field<S>> fields,
                S& out) {
    ObjectAt(object, where);
    for (const Field<S>& f : fields)
        if (f.read)
            if (const Json* v = Member(object, f.key, where, f.required))
                f.read(*v, Path(where, f.key), out);
}

// The tables. The machine's, a test's and a storage profile's are in both documents (a
// report's machine is the record's without where and what the machine is); a load's is the
// record's conditions at the run's start and end.
std::span<const Field<MachineInfo>> MachineFields();
std::span<const Field<platform::LoadFacts>> LoadFields();
std::span<const Field<TestReport>> TestFields();
std::span<const Field<RecordedStorageProfile>> StorageProfileFields();
// The memory curve's (its plateaus are worked out again where it is read).
std::span<const Field<MemoryCurve>> MemoryFields();
// The storage test's, but its profiles (StorageProfileFields).
std::span<const Field<StorageRun>> StorageRunFields();

} // namespace record

} // namespace kinetra
