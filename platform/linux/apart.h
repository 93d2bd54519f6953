// Work run in a process of its own, so that whatever ends it (the kernel's out-of-memory
// killer, a crash) ends only that work and not the program that asked for it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// Runs `work` in a child of this process (forked: it sees this process's memory as it is now,
// and should be started while this process runs one thread), handing it `bytes` of memory
// shared with this one, which it fills with what it made; its standard error is this one's.
// The child is the one the kernel picks first when memory runs out. Returns an empty string
// when the work ended normally, its shared memory copied to `out` (of `bytes`); else why not,
// in words ("killed by signal 9 (Killed)").
// REQUIRES: what `work` writes in the shared memory is trivially copyable.
std::string RunApart(const std::function<void(void* shared)>& work, std::size_t bytes, void* out);

} // namespace platform
