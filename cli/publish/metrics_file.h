// The metrics file a run writes for the node exporter's textfile collector.
#pragma once

#include "platform/core/text.h"

#include <cstddef>
#include <string>

namespace kinetra {

// The largest metrics file read back (for the last successes) or published: a run's metrics
// are a few kilobytes, those of the memory test's curve on many threads some tens.
inline constexpr std::size_t kMaxMetricsBytes = std::size_t(1) << 20;

// Why `text` is not the metrics text a run writes, or "": UTF-8 in lines that end with a line
// feed, each a comment ("# ...") or a sample (a metric's name first), with no control
// character (a NUL, an escape) and no binary bytes.
inline std::string MetricsTextProblem(const std::string& text) {
    if (!platform::IsUtf8(text))
        return "not metrics text: it is not UTF-8";
    if (text.back() != '\n')
        return "not metrics text: its last line has no end";
    for (std::size_t at = 0, line = 1; at < text.size(); ++line) {
        const std::size_t end = text.find('\n', at);
        const char first = text[at];
        const bool name = first == '_' || first == ':' || (first >= 'a' && first <= 'z') ||
                          (first >= 'A' && first <= 'Z');
        if (first != '#' && !name)
            return "not metrics text: line " + std::to_string(line) +
                   " is neither a comment nor a sample";
        for (std::size_t i = at; i < end; ++i)
            if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7f)
                return "not metrics text: a control character on line " + std::to_string(line);
        at = end + 1;
    }
    return "";
}

} // namespace kinetra
