// The formats a report is written in: the name --format takes and the writer of that format,
// one table per kind of report (a run and the drives here; a comparison's in compare/).
#pragma once

#include "cli/command/command.h"
#include "cli/model/run.h"

#include <string>
#include <vector>

namespace kinetra {

template <class Subject> struct Format {
    const char* name;
    std::string (*write)(const Subject&);
};

template <class Subject> using Formats = std::vector<Format<Subject>>;

// The writer that `name` names, or nullptr.
template <class Subject>
const Format<Subject>* FindFormat(const Formats<Subject>& formats, const std::string& name) {
    for (const Format<Subject>& f : formats)
        if (name == f.name)
            return &f;
    return nullptr;
}

// The names, in the table's order (as the completion offers them).
template <class Subject> std::vector<std::string> FormatNameList(const Formats<Subject>& formats) {
    std::vector<std::string> names;
    for (const Format<Subject>& f : formats)
        names.push_back(f.name);
    return names;
}

// "table, json or csv": the names, as help and errors say them.
template <class Subject> std::string FormatNames(const Formats<Subject>& formats) {
    const std::vector<std::string> list = FormatNameList(formats);
    std::string names;
    for (std::size_t i = 0; i < list.size(); ++i)
        names += std::string(i == 0 ? "" : i + 1 == list.size() ? " or " : ", ") + list[i];
    return names;
}

// --format, checked against the formats `Table` gives: the option every command that writes a
// report has, into its settings' `format`.
template <class Settings, auto Table> Option<Settings> FormatOption(const char* help) {
    return {
        {"format", 0, "FORMAT", help}, [](Settings& o, const OptionDecl&, const std::string& v) {
            o.format = v;
            return FindFormat(Table(), v) ? std::string() : "--format is " + FormatNames(Table());
        }};
}

// A run's: an aligned table, JSON, CSV and the Prometheus text format (report/table.h,
// json.h, csv.h, metrics.h).
const Formats<RunDescription>& RunFormats();
// The drive list's (list-drives): a table or a JSON document.
const Formats<DriveList>& DriveFormats();

} // namespace kinetra
