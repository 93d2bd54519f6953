/*
 * Builds JSON text in one string while a stack holds the open containers, each with its closing
 * character and whether it is still empty. Before runs ahead of every key, value and opening
 * bracket and adds the comma, line break and indent due there. The caller must pair each Object or
 * Array with an End.
 */
#include "cli/report/json_writer.h"

#include "cli/report/common.h"

namespace kinetra {

void JsonWriter::Before() {
    // Key has already written the separator, so the value after it gets none.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_levels.empty())
        return;
    Level& level = m_levels.back();
    if (!level.first)
        m_out += ',';
    if (level.lines) {
        m_out += '\n';
        m_out.append(2 * m_levels.size(), ' ');
    } else if (!level.first)
        m_out += ' ';
    level.first = false;
}

void JsonWriter::Open(char open, char close, bool lines) {
    Before();
    m_out += open;
    m_levels.push_back({close, lines});
}

JsonWriter& JsonWriter::Object(bool lines) {
    Open('{', '}', lines);
    return *this;
}

JsonWriter& JsonWriter::Array(bool lines) {
    Open('[', ']', lines);
    return *this;
}

JsonWriter& JsonWriter::End() {
    // REQUIRES: a container is open. It is popped first, so that its bracket is indented to the
    // parent's depth; an empty one closes on the same line, as [].
    const Level level = m_levels.back();
    m_levels.pop_back();
    if (level.lines && !level.first) {
        m_out += '\n';
        m_out.append(2 * m_levels.size(), ' ');
    }
    m_out += level.close;
    return *this;
}

JsonWriter& JsonWriter::Key(const char* key) {
    Before();
    m_out += report::JsonString(key) + ": ";
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::Value(const std::string& text) {
    Before();
    m_out += report::JsonString(text);
    return *this;
}

JsonWriter& JsonWriter::Value(double number) {
    Before();
    m_out += report::JsonNumber(number);
    return *this;
}

JsonWriter& JsonWriter::Value(int number) {
    Before();
    m_out += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::Value(bool truth) {
    Before();
    m_out += truth ? "true" : "false";
    return *this;
}

} // namespace kinetra
