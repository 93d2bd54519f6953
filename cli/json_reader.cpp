/*
 * Parses a JSON text into a tree of JsonValue by recursive descent. ParseJson runs a Parser over
 * the text; Document reads one value through Value, which calls itself for array items and object
 * members, and then insists that only blanks follow. The methods share one cursor, m_at, and
 * report failure by returning false, with the first message kept in `error`.
 */
#include "cli/json_reader.h"

#include <charconv>
#include <cstdlib>

namespace kinetra {

// Searches in document order, so the first of two members with the same name wins. A value that is
// not an object has no members and gives nullptr, which lets callers look up a name without
// checking the kind. The pointer leads into this value and lasts only as long as `members` is
// unchanged.
const JsonValue* JsonValue::Find(const std::string& key) const {
    for (const auto& [name, value] : members)
        if (name == key)
            return &value;
    return nullptr;
}

namespace {

class Parser {
public:
    explicit Parser(const std::string& text) : m_text(text) {}

    bool Document(JsonValue& out) {
        if (!Value(out, 0))
            return false;
        Blanks();
        // Rejects a second value or stray text: "{} x" fails at byte 3.
        return m_at == m_text.size() || Fail("text after the document");
    }
    std::string error;

private:
    // Keeps the first message, which lies closest to the cause: when String fails on a member
    // name, the caller's "a member name expected" does not replace it. Returning false lets
    // callers write `return Fail(...)`.
    bool Fail(const char* what) {
        if (error.empty())
            error = std::string(what) + " at byte " + std::to_string(m_at);
        return false;
    }
    void Blanks() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\n' ||
                                        m_text[m_at] == '\r' || m_text[m_at] == '\t'))
            ++m_at;
    }
    // Moves the cursor only on a match, so several words can be tried in turn at the same place.
    // What follows the word is left for the caller to judge.
    bool Word(const char* word) {
        const std::string w(word);
        if (m_text.compare(m_at, w.size(), w) != 0)
            return false;
        m_at += w.size();
        return true;
    }
    // Appends to `out`, so callers pass an empty string. On success the cursor stands just after
    // the closing quote.
    bool String(std::string& out) {
        if (m_text[m_at] != '"')
            return Fail("a string expected");
        for (++m_at; m_at < m_text.size(); ++m_at) {
            const char c = m_text[m_at];
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last byte leaves the loop and ends in the "unterminated" error
            // below.
            if (++m_at >= m_text.size())
                break;
            switch (m_text[m_at]) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                // The cursor is on the 'u'. Four digits must follow and at least one byte more,
                // since the string still needs its closing quote.
                if (m_at + 4 >= m_text.size())
                    return Fail("a short \\u escape");
                const unsigned code =
                    unsigned(std::strtoul(m_text.substr(m_at + 1, 4).c_str(), nullptr, 16));
                // Stops on the last digit; the loop's own increment steps past it.
                m_at += 4;
                // UTF-8 of the code point (pairs of surrogates are not needed here).
                if (code < 0x80) {
                    out += char(code);
                } else if (code < 0x800) {
                    out += char(0xC0 | (code >> 6));
                    out += char(0x80 | (code & 0x3F));
                } else {
                    out += char(0xE0 | (code >> 12));
                    out += char(0x80 | ((code >> 6) & 0x3F));
                    out += char(0x80 | (code & 0x3F));
                }
                break;
            }
            default:
                out += m_text[m_at]; // \" \\ \/
            }
        }
        return Fail("an unterminated string");
    }
    // Reads one value of any kind and leaves the cursor just after it. `out` must be fresh, as
    // members, items and text are added to what it holds; the loops below make a new JsonValue
    // each time round.
    bool Value(JsonValue& out, int depth) {
        // Bounds the recursion, and with it the stack a deeply nested text can use. The outermost
        // value has depth 0, so depth 64 is still read and 65 refused.
        if (depth > 64)
            return Fail("nesting too deep");
        Blanks();
        if (m_at >= m_text.size())
            return Fail("a value expected");
        const char c = m_text[m_at];
        if (c == '{') {
            out.kind = JsonValue::Kind::Object;
            ++m_at;
            Blanks();
            if (m_at < m_text.size() && m_text[m_at] == '}')
                return ++m_at, true;
            for (;;) {
                Blanks();
                std::string key;
                if (m_at >= m_text.size() || !String(key))
                    return Fail("a member name expected");
                Blanks();
                if (m_at >= m_text.size() || m_text[m_at++] != ':')
                    return Fail("':' expected");
                JsonValue v;
                if (!Value(v, depth + 1))
                    return false;
                out.members.emplace_back(std::move(key), std::move(v));
                Blanks();
                // A comma must be followed by another member: {"a":1,} fails at byte 7, where
                // String meets '}' instead of a quote. Arrays are as strict, with [1,] failing at
                // byte 3.
                if (m_at < m_text.size() && m_text[m_at] == ',') {
                    ++m_at;
                    continue;
                }
                if (m_at < m_text.size() && m_text[m_at] == '}')
                    return ++m_at, true;
                return Fail("',' or '}' expected");
            }
        }
        if (c == '[') {
            out.kind = JsonValue::Kind::Array;
            ++m_at;
            Blanks();
            if (m_at < m_text.size() && m_text[m_at] == ']')
                return ++m_at, true;
            for (;;) {
                JsonValue v;
                if (!Value(v, depth + 1))
                    return false;
                out.items.push_back(std::move(v));
                Blanks();
                if (m_at < m_text.size() && m_text[m_at] == ',') {
                    ++m_at;
                    continue;
                }
                if (m_at < m_text.size() && m_text[m_at] == ']')
                    return ++m_at, true;
                return Fail("',' or ']' expected");
            }
        }
        if (c == '"') {
            out.kind = JsonValue::Kind::String;
            return String(out.text);
        }
        if (Word("true") || Word("false")) {
            out.kind = JsonValue::Kind::Bool;
            // Word has moved past the match, so the two bytes before the cursor tell the words
            // apart: "true" ends in "ue", "false" in "se".
            out.truth = m_text[m_at - 1] == 'e' && m_text[m_at - 2] == 'u';
            return true;
        }
        if (Word("null")) {
            out.kind = JsonValue::Kind::Null;
            return true;
        }
        out.kind = JsonValue::Kind::Number;
        const char* begin = m_text.data() + m_at;
        // Whatever is no other kind is tried as a number. from_chars stops at the first byte that
        // does not belong to it, so "12," yields 12 and moves the cursor by two. A number too
        // large for a double, such as 1e999, comes back as an error.
        const auto [end, err] = std::from_chars(begin, m_text.data() + m_text.size(), out.number);
        if (err != std::errc{} || end == begin)
            return Fail("a value expected");
        m_at += std::size_t(end - begin);
        return true;
    }

    // A reference, not a copy: the text has to outlive the parser.
    const std::string& m_text;
    std::size_t m_at = 0;
};

} // namespace

// On failure `out` may hold the part read so far, so use it only when the result is true. `error`
// is overwritten either way and is empty after success.
bool ParseJson(const std::string& text, JsonValue& out, std::string& error) {
    Parser parser(text);
    out = {};
    const bool ok = parser.Document(out);
    error = parser.error;
    return ok;
}

} // namespace kinetra
