// The memory test's report: its plateaus beside the kernel's caches as a table, its curve as
// JSON, and as an SVG picture of bandwidth and latency against the working set.
#pragma once

#include "bench/memory.h"
#include "cli/record/json_text.h"

#include <string>

namespace kinetra {

std::string SizeText(std::size_t bytes); // "4 KiB", "1.5 MiB", "256 MiB"
std::string MemoryTable(const MemoryCurve& curve);
// Which loads read the sets fastest: "512-bit loads", or "the fastest loads a set (512-bit 40,
// 256-bit 25)".
std::string LoadsText(const MemoryCurve& curve);
// Where and why the working sets end before the size asked for (curve.capped).
std::string MemoryCapText(const MemoryCurve& curve);
Json MemoryJson(const MemoryCurve& curve); // the value of a "memory" member
// `title` names the machine.
std::string MemoryPlot(const MemoryCurve& curve, const std::string& title);

} // namespace kinetra
