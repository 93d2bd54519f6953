// JSON as the program writes it: built with the JSON library, laid out for people to read.
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kinetra {

// A JSON document as it is written: its members in the order they were put in.
using Json = nlohmann::ordered_json;

// NaN, the model's "not known", is null in a document; so is a list's.
inline Json OrNull(double v) {
    return std::isfinite(v) ? Json(v) : Json();
}
inline Json OrNull(const std::vector<double>& values) {
    Json out = Json::array();
    for (double v : values)
        out.push_back(OrNull(v));
    return out;
}

// The document laid out as the program's JSON is: the document's members each on a line,
// and so the elements or members of a member named in `onLines`; the rest on the line of
// their member, ", " between elements and ": " after keys. Numbers locale-free in the
// fewest digits that read back the same, text UTF-8 (a byte that is no part of it U+FFFD).
std::string JsonText(const Json& document, std::initializer_list<std::string_view> onLines = {});

} // namespace kinetra
