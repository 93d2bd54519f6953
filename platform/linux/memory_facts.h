// What the memory test needs of the system: memory mapped in huge pages where it gives them,
// how much of it it did, the caches the kernel reports and the memory that is free.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// A working set's memory: mapped whole, aligned to a huge page, with the system asked for huge
// pages (which spare the chase the misses of the page tables), and written once so that every
// page is there before anything is timed.
class HugePageBuffer {
public:
    explicit HugePageBuffer(std::size_t bytes); // Block() is nullptr when there is no memory
    ~HugePageBuffer();
    HugePageBuffer(const HugePageBuffer&) = delete;
    HugePageBuffer& operator=(const HugePageBuffer&) = delete;

    unsigned char* Block() const { return m_block; }
    std::size_t Bytes() const { return m_bytes; }
    // How much of it the system keeps in huge pages (AnonHugePages of its mappings).
    std::size_t HugeBytes() const;

private:
    void* m_map = nullptr;
    std::size_t m_mapBytes = 0;
    unsigned char* m_block = nullptr;
    std::size_t m_bytes;
};

struct CacheLevel {
    int level;        // 1, 2, 3
    std::string type; // "Data", "Unified" (instruction caches are left out)
    std::size_t bytes;
    int sharedBy; // how many CPUs share one
};

// The data and unified caches of CPU 0 as the kernel reports them (`root` before /sys, for
// tests), smallest level first.
std::vector<CacheLevel> KernelCaches(const std::string& root = "");

// The memory this process may still take without being killed for it: the least of
// /proc/meminfo's MemAvailable and, for each cgroup on the way from its own up to the root
// (v2 and v1), the limit less what is used (the inactive file cache not counted).
struct MemoryRoom {
    std::size_t bytes = 0;       // 0 when unknown
    std::size_t cgroupLimit = 0; // the limit of the cgroup that leaves the least; 0: not a cgroup
};
// `root` is put before every /proc and /sys path (tests give a folder of their own).
MemoryRoom ProbeMemoryRoom(const std::string& root = "");
// ProbeMemoryRoom().bytes.
std::size_t AvailableMemory();

// Makes this process the first the kernel kills when memory runs out (its oom_score_adj at
// the most): a test that takes memory, not the program that asked for it.
void KillFirstWhenMemoryRunsOut();

} // namespace platform
