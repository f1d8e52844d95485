#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "common/event_record.hpp"

namespace vantrel {

// Records laid end to end, each after its length (4 bytes, native order), in a buffer that only
// grows: the channel that lays them holds the one writable reference, and every queue holding
// any of them shares it read-only. A record fanned out to many clients is stored once, and a
// client that stops reading costs its queue a few bytes per block, not a copy per record.
class RecordBlock {
 public:
  // Large enough that a queue holds one entry for over a thousand records.
  static constexpr std::size_t kBytes = 65536;
  static constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);

  explicit RecordBlock(std::size_t capacity)
      : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)), capacity_(capacity) {}
  RecordBlock(const RecordBlock&) = delete;
  RecordBlock& operator=(const RecordBlock&) = delete;

  [[nodiscard]] bool Fits(std::size_t record_bytes) const noexcept {
    return capacity_ - used_ >= kLengthBytes + record_bytes;
  }
  // Lays the record after the others; Fits must hold. Returns where it starts. Bytes already
  // laid are never touched again, so readers of earlier records need no lock against this.
  std::uint32_t Append(std::span<const std::uint8_t> record) noexcept {
    const auto start = static_cast<std::uint32_t>(used_);
    const auto length = static_cast<std::uint32_t>(record.size());
    std::memcpy(bytes_.get() + used_, &length, kLengthBytes);
    std::copy(record.begin(), record.end(), bytes_.get() + used_ + kLengthBytes);
    used_ += kLengthBytes + record.size();
    return start;
  }

  // The record that starts at `start`, and where the next one starts.
  [[nodiscard]] std::span<const std::uint8_t> RecordAt(std::uint32_t start) const noexcept {
    std::uint32_t length = 0;
    std::memcpy(&length, bytes_.get() + start, kLengthBytes);
    return {bytes_.get() + start + kLengthBytes, length};
  }
  [[nodiscard]] std::uint32_t After(std::uint32_t start) const noexcept {
    return start + static_cast<std::uint32_t>(kLengthBytes + RecordAt(start).size());
  }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t capacity_;
  std::size_t used_ = 0;  // the writer's only
};

// One record as the channels hand it out: a share of the block that holds it. Holding it keeps
// the bytes alive and unchanged.
class QueuedRecord {
 public:
  QueuedRecord() = default;
  QueuedRecord(std::shared_ptr<const RecordBlock> block, std::uint32_t start) noexcept
      : block_(std::move(block)), start_(start) {}
  // A record in a block of its own.
  explicit QueuedRecord(std::span<const std::uint8_t> bytes) {
    auto block = std::make_shared<RecordBlock>(RecordBlock::kLengthBytes + bytes.size());
    start_ = block->Append(bytes);
    block_ = std::move(block);
  }

  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept {
    return block_ ? block_->RecordAt(start_) : std::span<const std::uint8_t>{};
  }
  [[nodiscard]] const std::uint8_t* data() const noexcept { return bytes().data(); }
  [[nodiscard]] std::size_t size() const noexcept { return bytes().size(); }
  [[nodiscard]] EventRecord ToEventRecord() const { return EventRecord(bytes().begin(), bytes().end()); }

  [[nodiscard]] const std::shared_ptr<const RecordBlock>& block() const noexcept { return block_; }
  [[nodiscard]] std::uint32_t start() const noexcept { return start_; }

  friend bool operator==(const QueuedRecord& record, const EventRecord& other) {
    return std::ranges::equal(record.bytes(), other);
  }

 private:
  std::shared_ptr<const RecordBlock> block_;
  std::uint32_t start_ = 0;
};

}  // namespace vantrel
