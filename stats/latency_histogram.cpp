/*
 * Counts values in a fixed array of buckets that widen with the value, and reads the mean,
 * percentiles and a storable form back from them. Record and Add keep the count, extremes and sum
 * beside the buckets, and the readers draw on both. ToParts names a bucket by its least value and
 * FromParts finds it again through BucketOf, so BucketOf and BucketLow have to change together.
 */
#include "stats/latency_histogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kinetra {

// Values under 128 have a bucket each; above, each power of two has 64 buckets (its values'
// top seven bits), so a bucket is at most 1/64 of its values wide.
int LatencyHistogram::BucketOf(std::uint64_t ns) {
    if (ns < 128)
        return int(ns);
    const int shift = std::bit_width(ns) - 7; // ns >> shift is 64 to 127
    // 1000 has 10 bits: shift 3, 1000 >> 3 = 125, bucket 128 + 2 * 64 + 61 = 317, and
    // BucketLow(317) is 125 << 3 = 1000.
    const int bucket = 128 + (shift - 1) * 64 + int((ns >> shift) - 64);
    // Values from 2^47 on share the last bucket.
    return std::min(bucket, kBuckets - 1);
}

std::uint64_t LatencyHistogram::BucketLow(int bucket) {
    if (bucket < 128)
        return std::uint64_t(bucket);
    const int shift = (bucket - 128) / 64 + 1;
    return (std::uint64_t(64 + (bucket - 128) % 64)) << shift;
}

void LatencyHistogram::Record(std::uint64_t ns) {
    ++m_buckets[std::size_t(BucketOf(ns))];
    ++m_count;
    m_min = std::min(m_min, ns);
    m_max = std::max(m_max, ns);
    m_sum += ns;
}

void LatencyHistogram::Add(const LatencyHistogram& other) {
    for (int b = 0; b < kBuckets; ++b)
        m_buckets[std::size_t(b)] += other.m_buckets[std::size_t(b)];
    m_count += other.m_count;
    m_min = std::min(m_min, other.m_min);
    m_max = std::max(m_max, other.m_max);
    m_sum += other.m_sum;
}

LatencyHistogram::Parts LatencyHistogram::ToParts() const {
    Parts parts;
    for (int b = 0; b < kBuckets; ++b)
        if (m_buckets[std::size_t(b)] > 0)
            parts.buckets.emplace_back(BucketLow(b), m_buckets[std::size_t(b)]);
    parts.minNs = MinNs();
    parts.maxNs = m_max;
    parts.sumNs = std::uint64_t(m_sum);
    return parts;
}

LatencyHistogram LatencyHistogram::FromParts(const Parts& parts) {
    LatencyHistogram h;
    for (const auto& [low, count] : parts.buckets) {
        h.m_buckets[std::size_t(BucketOf(low))] += count;
        h.m_count += count;
    }
    // ToParts gives an empty histogram a least value of 0; taken over here, it would win every
    // later std::min in Add.
    if (h.m_count > 0) {
        h.m_min = parts.minNs;
        h.m_max = parts.maxNs;
        h.m_sum = (long double)parts.sumNs;
    }
    return h;
}

double LatencyHistogram::MeanNs() const {
    return m_count ? double(m_sum / m_count) : 0;
}

double LatencyHistogram::PercentileNs(double fraction) const {
    if (m_count == 0)
        return 0;
    const double wanted = std::ceil(std::clamp(fraction, 0.0, 1.0) * double(m_count));
    // A fraction of 0 still asks for the first value; 0.5 of 5 values asks for the third.
    const std::uint64_t rank = std::max<std::uint64_t>(1, std::uint64_t(wanted));
    if (rank >= m_count) // the last: the largest itself, which is known
        return double(m_max);
    std::uint64_t seen = 0;
    for (int b = 0; b < kBuckets; ++b) {
        seen += m_buckets[std::size_t(b)];
        if (seen >= rank) {
            if (b < 128)
                return double(b);
            const double low = double(BucketLow(b)), high = double(BucketLow(b + 1));
            return std::min(double(m_max), std::max(double(m_min), (low + high) / 2));
        }
    }
    return double(m_max);
}

} // namespace kinetra
