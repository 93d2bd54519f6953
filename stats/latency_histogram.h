// A histogram of latencies in nanoseconds, in buckets of under 1 % of their value: its
// percentiles, mean and extremes whatever the count of values, in a fixed 21 KiB.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace kinetra {

class LatencyHistogram {
public:
    void Record(std::uint64_t ns);
    // Adds another histogram's values.
    void Add(const LatencyHistogram& other);

    std::uint64_t Count() const { return m_count; }
    // Of the values recorded (0 when there are none). The mean, the least and the largest
    // are exact; a percentile is the middle of the bucket that holds it (within 0.8 %), never
    // beyond the largest value.
    double MeanNs() const;
    std::uint64_t MinNs() const { return m_count ? m_min : 0; }
    std::uint64_t MaxNs() const { return m_max; }
    // `fraction` from 0 to 1: the least value at or above that share of the values.
    double PercentileNs(double fraction) const;

    // Each bucket's count, with the least value it holds (for a picture of the distribution).
    static constexpr int kBuckets = 128 + 64 * 40;
    static std::uint64_t BucketLow(int bucket);
    std::uint64_t BucketCount(int bucket) const { return m_buckets[std::size_t(bucket)]; }

    // The histogram as a document keeps it and makes it again: each bucket that holds values
    // (its least value, its count), and the exact least value, largest value and sum.
    struct Parts {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> buckets;
        std::uint64_t minNs = 0, maxNs = 0, sumNs = 0;
    };
    Parts ToParts() const;
    // REQUIRES: each bucket's value is a bucket's least (IsBucketLow), in rising order.
    static LatencyHistogram FromParts(const Parts& parts);
    static bool IsBucketLow(std::uint64_t ns) { return BucketLow(BucketOf(ns)) == ns; }

private:
    static int BucketOf(std::uint64_t ns);
    std::array<std::uint64_t, kBuckets> m_buckets{};
    std::uint64_t m_count = 0, m_min = UINT64_MAX, m_max = 0;
    long double m_sum = 0;
};

} // namespace kinetra
