// kinetra-cli's exit statuses, one table for every subcommand.
#pragma once

namespace kinetra::exit_code {
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;    // a test could not run or stopped early; a file not written
inline constexpr int kUsage = 2;     // a usage error, or an input that cannot be read as one
inline constexpr int kSlower = 3;    // compare --fail-on-slower: a test is slower
inline constexpr int kUncertain = 4; // compare --fail-on-uncertain: a verdict is not decided
// A run stopped by a signal (SIGINT, SIGTERM) exits 128 + its number, as a shell reports one:
// 130, 143.
inline constexpr int kInterruptedBase = 128;
} // namespace kinetra::exit_code
