/*
 * Works out which CPUs a test's threads should take, and in what order. ProbeCpus gathers the
 * facts from the affinity mask, the sibling lists under /sys and the cgroup limits; ThreadCpus
 * then orders and cuts them without asking the system again. Text that cannot be read as a list or
 * a limit becomes an empty list or 0, which the later steps take as a core of its own or no limit.
 * Probe before pinning: a pinned thread's mask holds one CPU.
 */
#include "platform/linux/cpus.h"

#include "platform/core/cfile.h"
#include "platform/linux/cgroup.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// The whole text must be the number: "max", an empty text or "12x" fails, though "12x" still
// leaves 12 in `out`.
bool ReadNumber(std::string_view text, long long& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc{} && end == text.data() + text.size();
}

// The least CPU limit on the way from the process's cgroup up to the hierarchy's root: a
// parent's limit binds its children.
double CgroupLimit(const std::string& root) {
    double least = 0;
    for (const CgroupFolder& folder : CgroupFolders("cpu", root)) {
        double limit = 0;
        if (folder.v2) {
            limit = CpuMaxLimit(FirstLine(folder.path + "/cpu.max"));
        } else {
            long long quota = 0, period = 0;
            if (ReadNumber(FirstLine(folder.path + "/cpu.cfs_quota_us"), quota) &&
                ReadNumber(FirstLine(folder.path + "/cpu.cfs_period_us"), period))
                limit = CfsQuotaLimit(quota, period);
        }
        // 0 means no limit, so it must not win as the least: 0, 4 and 2 give 2.
        if (limit > 0 && (least == 0 || limit < least))
            least = limit;
    }
    return least;
}

} // namespace

std::string FormatCpuList(const std::vector<int>& cpus) {
    std::string out;
    for (std::size_t i = 0; i < cpus.size();) {
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1)
            ++j;
        if (!out.empty())
            out += ',';
        out += std::to_string(cpus[i]);
        if (j > i) {
            // A pair takes a comma: 8,9 has j == i + 1, while 0 to 3 has j == i + 3 and becomes
            // "0-3".
            out += j == i + 1 ? ',' : '-';
            out += std::to_string(cpus[j]);
        }
        i = j + 1;
    }
    return out;
}

std::vector<int> ParseCpuList(const std::string& text) {
    std::vector<int> cpus;
    std::stringstream parts(text);
    for (std::string part; std::getline(parts, part, ',');) {
        const std::size_t dash = part.find('-');
        long long low = 0, high = 0;
        if (!ReadNumber(std::string_view(part).substr(0, dash), low) ||
            (dash != std::string::npos &&
             !ReadNumber(std::string_view(part).substr(dash + 1), high)))
            return {};
        if (dash == std::string::npos)
            high = low;
        // Checked before the loop, so a huge range can neither fill memory nor overflow the int;
        // one bad part voids the whole list.
        if (low < 0 || high < low || high >= (1 << 16))
            return {};
        for (long long c = low; c <= high; ++c)
            cpus.push_back(int(c));
    }
    return cpus;
}

double CpuMaxLimit(const std::string& cpuMax) {
    const std::size_t blank = cpuMax.find(' ');
    long long quota = 0, period = 0;
    if (blank == std::string::npos ||
        !ReadNumber(std::string_view(cpuMax).substr(0, blank), quota) ||
        !ReadNumber(std::string_view(cpuMax).substr(blank + 1), period))
        return 0; // "max ..." included: no limit
    return CfsQuotaLimit(quota, period);
}

double CfsQuotaLimit(long long quota, long long period) {
    return quota > 0 && period > 0 ? double(quota) / double(period) : 0;
}

CpuFacts ProbeCpus(const std::string& root) {
    CpuFacts facts;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &mask))
                facts.allowed.push_back(c);
    // One entry per allowed CPU, even an empty one, as ThreadCpus matches the two lists by index.
    for (int c : facts.allowed)
        facts.siblings.push_back(
            ParseCpuList(FirstLine(root + "/sys/devices/system/cpu/cpu" + std::to_string(c) +
                                   "/topology/thread_siblings_list")));
    facts.quotaCpus = CgroupLimit(root);
    return facts;
}

std::vector<int> ThreadCpus(const CpuFacts& facts) {
    const std::vector<int>& allowed = facts.allowed;
    // Each allowed CPU's rank within its core's allowed threads: 0 for the first of each core.
    std::vector<std::pair<int, int>> ranked; // (rank, cpu)
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        // Siblings outside the mask do not count: if 0 and 4 share a core, 4 has rank 1, but rank
        // 0 when 0 is not allowed.
        int rank = 0;
        if (i < facts.siblings.size())
            for (int s : facts.siblings[i])
                if (s < allowed[i] && std::find(allowed.begin(), allowed.end(), s) != allowed.end())
                    ++rank;
        ranked.emplace_back(rank, allowed[i]);
    }
    // Stable, so CPU order holds within a rank: cores {0,1} and {2,3} give 0, 2, 1, 3.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> cpus;
    for (const auto& [rank, cpu] : ranked)
        cpus.push_back(cpu);
    // A limit of 2.5 keeps 3 CPUs; the 1e-9 stops a rounding error just above 2 from making 3.
    // Without the min, resize could grow the list with zeros, naming CPU 0 again.
    if (facts.quotaCpus > 0)
        cpus.resize(
            std::min(cpus.size(), std::size_t(std::max(1.0, std::ceil(facts.quotaCpus - 1e-9)))));
    return cpus;
}

bool PinThisThread(int cpu) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    CPU_SET(cpu, &mask);
    // The 0 means the calling thread; threads it starts later inherit the mask.
    return sched_setaffinity(0, sizeof mask, &mask) == 0;
}

int CurrentCpu() {
    return sched_getcpu();
}

} // namespace platform
