// Text from outside the program (host names, paths, a file's words) as each writer may put it:
// UTF-8 is what records and metrics hold, a terminal must be shown no control codes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool IsUtf8(std::string_view text);

// `text` with each byte that is no part of a well-formed UTF-8 sequence replaced by U+FFFD,
// the replacement character; well-formed text is returned as it is.
std::string ValidUtf8(std::string_view text);

// `text` as a terminal may be shown it: a control character (below 0x20, DEL, the C1 codes)
// and each byte that is no part of well-formed UTF-8 written as \xHH, so that no escape
// sequence, bell or overwriting carriage return reaches the terminal; line feeds and tabs are
// kept where `lineBreaks` allows.
std::string Printable(std::string_view text, bool lineBreaks = false);

// Where `text` may be cut at or before byte `at` without cutting a character of several bytes
// in two: `at` itself, or the start of the character it falls in (at least 1).
std::size_t CharacterCut(std::string_view text, std::size_t at);

// `text` broken into lines of at most `width` columns at its blanks; a word longer than a line
// (a long path) is cut after its last slash that fits, else where the line ends.
std::vector<std::string> Wrapped(const std::string& text, std::size_t width);

} // namespace platform
