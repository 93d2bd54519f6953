/*
 * Measures and shapes memory for a test: a buffer backed by huge pages where possible, the
 * kernel's list of caches, and the room left before a limit is hit. The buffer over-maps, aligns
 * and touches its pages in its constructor, and HugeBytes later reads from smaps how much of it
 * really became huge. ProbeMemoryRoom starts from MemAvailable and lowers it for each cgroup that
 * leaves less. The file helpers turn unreadable or unlimited values into 0, which the callers take
 * as "no value".
 */
#include "platform/linux/memory_facts.h"

#include "platform/core/cfile.h"
#include "platform/linux/cgroup.h"
#include "platform/linux/cpus.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Reads leading digits, then one unit letter as a power of two: "32K" gives 32 << 10 = 32768.
// Without K, M or G after the digits the number counts as bytes, and text without leading digits
// gives 0 whatever follows.
std::size_t ParseSize(const std::string& text) { // "32K", "512K", "32768K", "1M"
    std::size_t n = 0, at = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        n = n * 10 + std::size_t(text[at++] - '0');
    const char unit = at < text.size() ? text[at] : ' ';
    return unit == 'K' ? n << 10 : unit == 'M' ? n << 20 : unit == 'G' ? n << 30 : n;
}

} // namespace

HugePageBuffer::HugePageBuffer(std::size_t bytes) : m_bytes(bytes) {
    // One huge page more than asked for, so that an aligned start can be found inside the mapping
    // and `bytes` still fit after it.
    m_mapBytes = bytes + kHugePage;
    void* map =
        mmap(nullptr, m_mapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return;
    m_map = map;
    // Rounds up to the next multiple of 2 MiB: a mapping at 0x7f0000201000 gives a block at
    // 0x7f0000400000, and one already aligned stays where it is.
    const std::uintptr_t at =
        (reinterpret_cast<std::uintptr_t>(map) + kHugePage - 1) & ~(std::uintptr_t(kHugePage) - 1);
    m_block = reinterpret_cast<unsigned char*>(at);
    madvise(m_block, bytes, MADV_HUGEPAGE); // where the system has none, a plain page
    // One write per 4 KiB makes the kernel supply the pages now. It has to follow madvise, since
    // the advice is what lets these first faults be served with huge pages.
    for (std::size_t i = 0; i < bytes; i += 4096)
        m_block[i] = 1;
}
HugePageBuffer::~HugePageBuffer() {
    // Unmaps from the mapping's own start and full length; m_block may lie further in and would
    // leave the front part mapped.
    if (m_map)
        munmap(m_map, m_mapBytes);
}

std::size_t HugePageBuffer::HugeBytes() const {
    std::ifstream smaps("/proc/self/smaps");
    const std::uintptr_t low = reinterpret_cast<std::uintptr_t>(m_block), high = low + m_bytes;
    bool inside = false;
    std::size_t huge = 0;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        // Tells a mapping's header from its attribute lines: "7f00-7f10 rw-p 0 00:00 0" has a
        // blank before its first colon, "AnonHugePages: 2048 kB" has the colon first.
        if (head >> std::hex >> from >> dash >> to && dash == '-' &&
            line.find(':') > line.find(' ')) {
            // Any overlap counts, as the kernel may merge the buffer's mapping with a neighbour or
            // split it in several.
            inside = from < high && to > low;
            continue;
        }
        unsigned long kb = 0;
        if (inside && std::sscanf(line.c_str(), "AnonHugePages: %lu kB", &kb) == 1)
            huge += std::size_t(kb) * 1024;
    }
    // A merged mapping can report huge pages outside the block, so the sum is capped at the size
    // asked for.
    return std::min(huge, m_bytes);
}

std::vector<CacheLevel> KernelCaches(const std::string& root) {
    std::vector<CacheLevel> caches;
    for (int index = 0; index < 16; ++index) {
        const std::string folder =
            root + "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        std::ifstream levelFile(folder + "level"), typeFile(folder + "type"),
            sizeFile(folder + "size"), sharedFile(folder + "shared_cpu_list");
        CacheLevel c{};
        std::string size, shared;
        // Skips a missing or unreadable index instead of stopping, so a gap in the numbering does
        // not hide later caches.
        if (!(levelFile >> c.level) || !(typeFile >> c.type) || !(sizeFile >> size))
            continue;
        if (c.type == "Instruction")
            continue;
        c.bytes = ParseSize(size);
        std::getline(sharedFile, shared);
        c.sharedBy = int(ParseCpuList(shared).size());
        caches.push_back(c);
    }
    std::sort(caches.begin(), caches.end(),
              [](const CacheLevel& a, const CacheLevel& b) { return a.level < b.level; });
    return caches;
}

namespace {

// A byte count of a cgroup file ("max" and v1's page-rounded 2^63 are none: 0).
std::size_t CgroupBytes(const std::string& text) {
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return 0;
    unsigned long long n = 0;
    if (std::sscanf(text.c_str(), "%llu", &n) != 1 || n >= (1ull << 62))
        return 0;
    return std::size_t(n);
}

// A key's value in a cgroup's memory.stat; 0 when it has none.
std::size_t StatBytes(const std::string& statPath, const std::string& key) {
    std::ifstream stat(statPath);
    for (std::string name, value; stat >> name >> value;)
        if (name == key)
            return CgroupBytes(value);
    return 0;
}

} // namespace

MemoryRoom ProbeMemoryRoom(const std::string& root) {
    MemoryRoom room;
    std::ifstream meminfo(root + "/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kb) == 1)
            room.bytes = std::size_t(kb) * 1024;
    }
    for (const CgroupFolder& folder : CgroupFolders("memory", root)) {
        // v2: the hard limit and the one past which the kernel throttles; v1: the limit.
        std::size_t limit = 0;
        // The smaller of the limits that are set counts: memory.max at 4 GiB with memory.high at 3
        // GiB gives 3 GiB. "max" reads as 0 and is passed over.
        for (const char* name : folder.v2 ? std::vector<const char*>{"memory.max", "memory.high"}
                                          : std::vector<const char*>{"memory.limit_in_bytes"})
            if (const std::size_t l = CgroupBytes(FirstLine(folder.path + "/" + name));
                l > 0 && (limit == 0 || l < limit))
                limit = l;
        if (limit == 0)
            continue;
        // What is used, less the file cache the kernel drops first when the limit nears.
        const std::size_t usage = CgroupBytes(
            FirstLine(folder.path + (folder.v2 ? "/memory.current" : "/memory.usage_in_bytes")));
        const std::size_t cache = StatBytes(folder.path + "/memory.stat",
                                            folder.v2 ? "inactive_file" : "total_inactive_file");
        // The counters are read at different moments, so the cache figure can exceed the usage;
        // the unsigned subtraction would then wrap to a huge number. The same holds for the limit
        // below.
        const std::size_t used = usage > cache ? usage - cache : 0;
        const std::size_t left = limit > used ? limit - used : 0;
        // With 8 GiB available, a limit of 4 GiB, 3 GiB used and 1 GiB of that inactive cache, 2
        // GiB count as used, so bytes becomes 2 GiB and cgroupLimit 4 GiB.
        if (room.bytes == 0 || left < room.bytes) {
            room.bytes = left;
            room.cgroupLimit = limit;
        }
    }
    return room;
}

std::size_t AvailableMemory() {
    return ProbeMemoryRoom().bytes;
}

void KillFirstWhenMemoryRunsOut() {
    // 1000 is the top of the kernel's range. The setting passes on to child processes, and where
    // the file cannot be opened nothing changes and nothing is reported.
    if (FILE* score = std::fopen("/proc/self/oom_score_adj", "w")) {
        std::fputs("1000", score);
        std::fclose(score);
    }
}

} // namespace platform
