// A small JSON reader for the program's own documents (run records): numbers are read the
// same in every locale.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kinetra {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool truth = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;                           // of an array
    std::vector<std::pair<std::string, JsonValue>> members; // of an object, in order
    const JsonValue* Find(const std::string& key) const;    // a member, or nullptr
};

// The value `text` holds; false with `error` set when it is no JSON document.
bool ParseJson(const std::string& text, JsonValue& out, std::string& error);

} // namespace kinetra
