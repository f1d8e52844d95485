#pragma once
// Latencies in a fixed log-linear histogram: 128 linear buckets per power of two, so a
// reported value is within 1/128 (0.8%) above the true one, with no per-sample storage.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

namespace vantrel::bench {

class LatencyHistogram {
 public:
  static constexpr int kSubBucketBits = 7;
  static constexpr std::uint64_t kSubBuckets = std::uint64_t{1} << kSubBucketBits;
  static constexpr std::size_t kBucketCount = kSubBuckets * (64 - kSubBucketBits + 1);

  void Record(std::uint64_t nanos) noexcept {
    ++counts_[IndexOf(nanos)];
    ++total_;
    max_nanos_ = std::max(max_nanos_, nanos);
    min_nanos_ = std::min(min_nanos_, nanos);
    sum_nanos_ += nanos;
  }

  void Merge(const LatencyHistogram& other) noexcept {
    for (std::size_t i = 0; i < kBucketCount; ++i) counts_[i] += other.counts_[i];
    total_ += other.total_;
    max_nanos_ = std::max(max_nanos_, other.max_nanos_);
    min_nanos_ = std::min(min_nanos_, other.min_nanos_);
    sum_nanos_ += other.sum_nanos_;
  }

  // The highest value of the bucket holding the sample of rank ceil(q * total), never
  // above the exact maximum.
  [[nodiscard]] std::uint64_t Percentile(double q) const noexcept {
    if (total_ == 0) return 0;
    auto rank = static_cast<std::uint64_t>(q * static_cast<double>(total_) + 0.999999);
    rank = std::clamp<std::uint64_t>(rank, 1, total_);
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < kBucketCount; ++i) {
      seen += counts_[i];
      if (seen >= rank) return std::min(HighestIn(i), max_nanos_);
    }
    return max_nanos_;
  }

  [[nodiscard]] std::uint64_t Count() const noexcept { return total_; }
  [[nodiscard]] std::uint64_t Max() const noexcept { return total_ ? max_nanos_ : 0; }
  [[nodiscard]] std::uint64_t Min() const noexcept { return total_ ? min_nanos_ : 0; }
  [[nodiscard]] std::uint64_t Mean() const noexcept { return total_ ? sum_nanos_ / total_ : 0; }

 private:
  static std::size_t IndexOf(std::uint64_t v) noexcept {
    if (v < kSubBuckets) return static_cast<std::size_t>(v);
    const int shift = std::bit_width(v) - 1 - kSubBucketBits;
    return static_cast<std::size_t>((static_cast<std::uint64_t>(shift + 1) << kSubBucketBits) + ((v >> shift) - kSubBuckets));
  }

  static std::uint64_t HighestIn(std::size_t index) noexcept {
    if (index < kSubBuckets) return index;
    const int shift = static_cast<int>(index >> kSubBucketBits) - 1;
    const std::uint64_t mantissa = kSubBuckets + (index & (kSubBuckets - 1));
    return ((mantissa + 1) << shift) - 1;
  }

  std::array<std::uint64_t, kBucketCount> counts_{};
  std::uint64_t total_ = 0;
  std::uint64_t max_nanos_ = 0;
  std::uint64_t min_nanos_ = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t sum_nanos_ = 0;
};

}  // namespace vantrel::bench
