#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "common/event_record.hpp"

namespace vantrel {

// A record as the channels hold it. A copy made for one client keeps its bytes in place, so
// that queuing it costs no allocation (every record is 9 or 41 bytes); a record handed over as
// an owned buffer keeps that buffer, so passing it on copies nothing.
class QueuedRecord {
 public:
  QueuedRecord() = default;
  explicit QueuedRecord(std::span<const std::uint8_t> bytes) : size_(bytes.size()) {
    if (size_ <= kInlineBytes) {
      std::copy(bytes.begin(), bytes.end(), inline_.begin());
    } else {
      owned_.assign(bytes.begin(), bytes.end());
      on_heap_ = true;
    }
  }
  explicit QueuedRecord(EventRecord&& record) noexcept
      : size_(record.size()), owned_(std::move(record)), on_heap_(true) {}

  [[nodiscard]] const std::uint8_t* data() const noexcept { return on_heap_ ? owned_.data() : inline_.data(); }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return {data(), size_}; }
  [[nodiscard]] EventRecord ToEventRecord() const { return EventRecord(data(), data() + size_); }

  friend bool operator==(const QueuedRecord& record, const EventRecord& other) {
    return std::ranges::equal(record.bytes(), other);
  }

 private:
  static constexpr std::size_t kInlineBytes = kMouseRecordSize;
  std::array<std::uint8_t, kInlineBytes> inline_{};
  std::size_t size_ = 0;
  EventRecord owned_;
  bool on_heap_ = false;
};

}  // namespace vantrel
