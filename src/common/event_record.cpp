#include "common/event_record.hpp"

#include <algorithm>

#include "common/byte_order.hpp"

namespace vantrel {

namespace {
// Payload offsets are the record offsets less the tag and delta in front of them.
constexpr std::size_t PayloadOffset(std::size_t record_offset) {
  return record_offset - kRecordHeaderSize;
}
}  // namespace

MousePayload BuildMousePayload(const MouseRecordFields& fields) noexcept {
  namespace at = mouse_record_offset;
  MousePayload payload{};
  StoreBigEndianFloat(&payload[PayloadOffset(at::kDx)], fields.dx);
  StoreBigEndianFloat(&payload[PayloadOffset(at::kDy)], fields.dy);
  StoreBigEndian32(&payload[PayloadOffset(at::kMessage)], fields.message);
  StoreBigEndian32(&payload[PayloadOffset(at::kMouseData)], fields.mouse_data);
  StoreBigEndian32(&payload[PayloadOffset(at::kFlags)], fields.flags);
  StoreBigEndian32(&payload[PayloadOffset(at::kTimeMillis)], fields.time_millis);
  StoreBigEndian64(&payload[PayloadOffset(at::kExtraInfo)], fields.extra_info);
  return payload;
}

RawMousePayload BuildRawMousePayload(const RawMouseRecordFields& fields) noexcept {
  namespace at = raw_mouse_record_offset;
  RawMousePayload payload{};
  StoreBigEndian16(&payload[PayloadOffset(at::kDevice)], fields.device);
  StoreBigEndian16(&payload[PayloadOffset(at::kFlags)], fields.flags);
  StoreBigEndian32(&payload[PayloadOffset(at::kLastX)], static_cast<std::uint32_t>(fields.last_x));
  StoreBigEndian32(&payload[PayloadOffset(at::kLastY)], static_cast<std::uint32_t>(fields.last_y));
  StoreBigEndian16(&payload[PayloadOffset(at::kButtonFlags)], fields.button_flags);
  StoreBigEndian16(&payload[PayloadOffset(at::kButtonData)], static_cast<std::uint16_t>(fields.button_data));
  StoreBigEndian32(&payload[PayloadOffset(at::kExtraInformation)], fields.extra_information);
  return payload;
}

EventRecord BuildRecord(std::uint8_t tag, std::uint64_t delta_nanos,
                        std::span<const std::uint8_t> payload) {
  EventRecord record(kRecordHeaderSize + payload.size());
  record[0] = tag;
  StoreBigEndian64(&record[kRecordTagSize], delta_nanos);
  std::copy(payload.begin(), payload.end(), record.begin() + kRecordHeaderSize);
  return record;
}

EventRecord BuildFrameRecord(std::uint64_t delta_nanos) {
  return BuildRecord(kFrameRecordTag, delta_nanos, {});
}

EventRecord BuildMouseRecord(std::uint64_t delta_nanos, const MouseRecordFields& fields) {
  const MousePayload payload = BuildMousePayload(fields);
  return BuildRecord(kMouseRecordTag, delta_nanos, payload);
}

EventRecord BuildRawMouseRecord(std::uint64_t delta_nanos, const RawMouseRecordFields& fields) {
  const RawMousePayload payload = BuildRawMousePayload(fields);
  return BuildRecord(kRawMouseRecordTag, delta_nanos, payload);
}

}  // namespace vantrel
