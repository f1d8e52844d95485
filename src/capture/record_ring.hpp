#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "common/event_record.hpp"

namespace vantrel {

// The longest record any kind makes: a slot holds any record whole.
inline constexpr std::size_t kLongestRecordSize = kMouseRecordSize;

// One record as a ring holds it: the stamp it was taken at (nanoseconds since the start instant,
// for the merge across kinds), the path's ticket its producer took after reading the clock (for
// the merge too), how many records of its kind were dropped just before it, and its bytes exactly
// as they go on the wire. One cache line, so that the producer filling one slot and the consumer
// reading the one before never share a line.
struct alignas(64) StampedRecord {
  std::uint64_t stamp_nanos = 0;
  std::uint64_t ticket = 0;
  std::uint32_t dropped_before = 0;
  std::uint8_t size = 0;
  std::array<std::uint8_t, kLongestRecordSize> bytes{};

  [[nodiscard]] std::span<const std::uint8_t> Bytes() const noexcept { return {bytes.data(), size}; }
};
static_assert(sizeof(StampedRecord) == 64, "one slot per cache line");

// A single-producer, single-consumer ring of preallocated record slots. Neither side ever waits
// or allocates: the producer claims the next free slot (none while the ring is full), fills it
// and publishes it; the consumer looks at the oldest published slot and then frees it. The
// indexes only grow, so full and empty are told apart without a spare slot.
class RecordRing {
 public:
  // `capacity` is rounded up to a power of two; all of it is allocated here.
  explicit RecordRing(std::size_t capacity)
      : mask_(std::bit_ceil(capacity < 2 ? std::size_t{2} : capacity) - 1),
        slots_(std::make_unique<StampedRecord[]>(mask_ + 1)) {}

  [[nodiscard]] std::size_t capacity() const noexcept { return mask_ + 1; }

  // Producer: the slot to fill next, or null while the ring is full.
  [[nodiscard]] StampedRecord* Claim() noexcept {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - producer_head_ > mask_) {
      // Only a ring that looked full reads the consumer's index (and its cache line).
      producer_head_ = head_.load(std::memory_order_acquire);
      if (tail - producer_head_ > mask_) return nullptr;
    }
    return &slots_[tail & mask_];
  }

  // Producer: hands the slot Claim gave over to the consumer.
  void Publish() noexcept { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // Consumer: the oldest published record, or null while there is none.
  [[nodiscard]] const StampedRecord* Front() const noexcept {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[head & mask_];
  }

  // Consumer: frees the slot Front gave, for the producer to fill again.
  void Pop() noexcept { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

 private:
  const std::uint64_t mask_;
  const std::unique_ptr<StampedRecord[]> slots_;
  // The producer's index and its own last look at the consumer's.
  alignas(64) std::atomic<std::uint64_t> tail_{0};
  std::uint64_t producer_head_ = 0;
  alignas(64) std::atomic<std::uint64_t> head_{0};
};

}  // namespace vantrel
