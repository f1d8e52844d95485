#include "server/websocket/frame_codec.hpp"

#include "server/websocket/error.hpp"
#include "server/websocket/limits.hpp"

namespace vantrel::ws {
namespace {

FrameHeaderParse Broken(Error rule) {
  FrameHeaderParse parse;
  parse.status = FrameHeaderParse::Status::kError;
  parse.error = rule;
  return parse;
}

bool IsKnownOpcode(std::uint8_t value) {
  return value == 0x0 || value == 0x1 || value == 0x2 || value == 0x8 || value == 0x9 || value == 0xA;
}

}  // namespace

FrameHeaderParse ParseClientFrameHeader(std::span<const std::uint8_t> bytes) {
  FrameHeaderParse parse;
  if (bytes.empty()) return parse;

  const std::uint8_t first = bytes[0];
  // No extension is negotiated, so no reserved bit may be set.
  if ((first & 0x70) != 0) return Broken(Error::kReservedBitsSet);
  const std::uint8_t opcode_value = first & 0x0F;
  if (!IsKnownOpcode(opcode_value)) return Broken(Error::kUnknownOpcode);
  const auto opcode = static_cast<Opcode>(opcode_value);
  const bool fin = (first & 0x80) != 0;
  // Control frames may not be fragmented.
  if (IsControl(opcode) && !fin) return Broken(Error::kFragmentedControlFrame);
  if (bytes.size() < 2) return parse;

  const std::uint8_t second = bytes[1];
  // Every frame from a client is masked.
  if ((second & 0x80) == 0) return Broken(Error::kUnmaskedFrame);
  const std::uint8_t short_length = second & 0x7F;
  // Control frames carry at most 125 bytes, always in the one-byte length form.
  if (IsControl(opcode) && short_length > kMaxControlPayloadBytes) return Broken(Error::kControlFrameTooLong);

  std::size_t length_bytes = 0;
  if (short_length == 126) length_bytes = 2;
  if (short_length == 127) length_bytes = 8;
  if (bytes.size() < 2 + length_bytes) return parse;

  std::uint64_t length = short_length;
  if (length_bytes > 0) {
    length = 0;
    for (std::size_t i = 0; i < length_bytes; ++i) length = (length << 8) | bytes[2 + i];
    // The 64-bit form has its most significant bit clear.
    if (length_bytes == 8 && (length >> 63) != 0) return Broken(Error::kLengthTopBitSet);
    // Lengths use the shortest form that holds them.
    if ((length_bytes == 2 && length < 126) || (length_bytes == 8 && length <= 0xFFFF)) {
      return Broken(Error::kNonMinimalLength);
    }
  }
  // The frame payload limit.
  if (length > kMaxFramePayloadBytes) return Broken(Error::kFrameTooLarge);

  const std::size_t header_size = 2 + length_bytes + 4;
  if (bytes.size() < header_size) return parse;

  parse.status = FrameHeaderParse::Status::kDone;
  parse.header.fin = fin;
  parse.header.opcode = opcode;
  parse.header.payload_length = length;
  for (std::size_t i = 0; i < 4; ++i) parse.header.mask_key[i] = bytes[2 + length_bytes + i];
  parse.header_size = header_size;
  return parse;
}

ServerFrameHeader EncodeServerFrameHeader(Opcode opcode, std::uint64_t payload_length) {
  ServerFrameHeader header;
  header.bytes[0] = static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(opcode));
  if (payload_length < 126) {
    header.bytes[1] = static_cast<std::uint8_t>(payload_length);
    header.size = 2;
  } else if (payload_length <= 0xFFFF) {
    header.bytes[1] = 126;
    header.bytes[2] = static_cast<std::uint8_t>(payload_length >> 8);
    header.bytes[3] = static_cast<std::uint8_t>(payload_length);
    header.size = 4;
  } else {
    header.bytes[1] = 127;
    for (std::size_t i = 0; i < 8; ++i) header.bytes[2 + i] = static_cast<std::uint8_t>(payload_length >> (56 - 8 * i));
    header.size = 10;
  }
  return header;
}

}  // namespace vantrel::ws
