#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantrel {

// One measured event as an owned byte buffer: a tag byte, then big-endian fields.
// The buffer's size is always exactly the record's length (9, 41 or 29 bytes).
using EventRecord = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kFrameRecordTag = 0;
inline constexpr std::uint8_t kMouseRecordTag = 4;
inline constexpr std::uint8_t kRawMouseRecordTag = 5;

inline constexpr std::size_t kRecordTagSize = 1;
inline constexpr std::size_t kRecordDeltaSize = 8;
inline constexpr std::size_t kRecordHeaderSize = kRecordTagSize + kRecordDeltaSize;
inline constexpr std::size_t kMousePayloadSize = 32;
inline constexpr std::size_t kFrameRecordSize = kRecordHeaderSize;
inline constexpr std::size_t kMouseRecordSize = kRecordHeaderSize + kMousePayloadSize;
inline constexpr std::size_t kRawMousePayloadSize = 20;
inline constexpr std::size_t kRawMouseRecordSize = kRecordHeaderSize + kRawMousePayloadSize;

// Every record's length, by its tag: the one place that knows them. 0 for a tag no record has.
[[nodiscard]] constexpr std::size_t RecordLengthForTag(std::uint8_t tag) noexcept {
  switch (tag) {
    case kFrameRecordTag:
      return kFrameRecordSize;
    case kMouseRecordTag:
      return kMouseRecordSize;
    case kRawMouseRecordTag:
      return kRawMouseRecordSize;
    default:
      return 0;
  }
}

// Byte offsets of the MouseRecord fields, counted from the tag byte.
namespace mouse_record_offset {
inline constexpr std::size_t kTag = 0;
inline constexpr std::size_t kDeltaNanos = 1;
inline constexpr std::size_t kDx = 9;
inline constexpr std::size_t kDy = 13;
inline constexpr std::size_t kMessage = 17;
inline constexpr std::size_t kMouseData = 21;
inline constexpr std::size_t kFlags = 25;
inline constexpr std::size_t kTimeMillis = 29;
inline constexpr std::size_t kExtraInfo = 33;
}  // namespace mouse_record_offset

// Byte offsets of the RawMouseRecord fields (one Raw Input report), counted from the tag byte.
namespace raw_mouse_record_offset {
inline constexpr std::size_t kTag = 0;
inline constexpr std::size_t kDeltaNanos = 1;
inline constexpr std::size_t kDevice = 9;
inline constexpr std::size_t kFlags = 11;
inline constexpr std::size_t kLastX = 13;
inline constexpr std::size_t kLastY = 17;
inline constexpr std::size_t kButtonFlags = 21;
inline constexpr std::size_t kButtonData = 23;
inline constexpr std::size_t kExtraInformation = 25;
}  // namespace raw_mouse_record_offset

// The 32 bytes of a MouseRecord that follow its delta field.
using MousePayload = std::array<std::uint8_t, kMousePayloadSize>;

// The fields of one low-level mouse event as they go on the wire.
struct MouseRecordFields {
  float dx = 0.0f;
  float dy = 0.0f;
  std::uint32_t message = 0;
  std::uint32_t mouse_data = 0;
  std::uint32_t flags = 0;
  std::uint32_t time_millis = 0;
  std::uint64_t extra_info = 0;
};

[[nodiscard]] MousePayload BuildMousePayload(const MouseRecordFields& fields) noexcept;

// The 20 bytes of a RawMouseRecord that follow its delta field.
using RawMousePayload = std::array<std::uint8_t, kRawMousePayloadSize>;

// One RAWMOUSE report as it goes on the wire. `device` is the run's number for the report's
// device: 0 when the report names none (injected input, some touchpads), then 1, 2, ... in the
// order devices first report.
struct RawMouseRecordFields {
  std::uint16_t device = 0;
  std::uint16_t flags = 0;  // usFlags
  std::int32_t last_x = 0;
  std::int32_t last_y = 0;
  std::uint16_t button_flags = 0;
  std::int16_t button_data = 0;  // the wheel's delta, 120 a notch
  std::uint32_t extra_information = 0;
};

[[nodiscard]] RawMousePayload BuildRawMousePayload(const RawMouseRecordFields& fields) noexcept;

// Tag, big-endian delta, then the payload unchanged; exactly 9 + payload.size() bytes.
[[nodiscard]] EventRecord BuildRecord(std::uint8_t tag, std::uint64_t delta_nanos,
                                      std::span<const std::uint8_t> payload);

[[nodiscard]] EventRecord BuildFrameRecord(std::uint64_t delta_nanos);
[[nodiscard]] EventRecord BuildMouseRecord(std::uint64_t delta_nanos, const MouseRecordFields& fields);
[[nodiscard]] EventRecord BuildRawMouseRecord(std::uint64_t delta_nanos, const RawMouseRecordFields& fields);

}  // namespace vantrel
