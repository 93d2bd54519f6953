// A small JSON writer: objects and arrays are opened and closed, members and elements written
// in order, commas and quoting taken care of. Numbers are locale-free, non-finite ones null.
// A container opened with `lines` puts each member on a line of its own, indented.
#pragma once

#include <string>
#include <vector>

namespace kinetra {

class JsonWriter {
public:
    JsonWriter& Object(bool lines = false);
    JsonWriter& Array(bool lines = false);
    JsonWriter& End();
    JsonWriter& Key(const char* key); // the next value is this member's
    JsonWriter& Value(const std::string& text);
    JsonWriter& Value(const char* text) { return Value(std::string(text)); }
    JsonWriter& Value(double number);
    JsonWriter& Value(int number);
    JsonWriter& Value(bool truth);
    template <class T> JsonWriter& Member(const char* key, const T& value) {
        return Key(key).Value(value);
    }
    std::string Text() const { return m_out + "\n"; } // REQUIRES: every container ended

private:
    struct Level {
        char close;
        bool lines, first = true;
    };
    void Before(); // the separator before a member or element
    void Open(char open, char close, bool lines);
    std::string m_out;
    std::vector<Level> m_levels;
    bool m_afterKey = false;
};

} // namespace kinetra
