#pragma once
// The fixed part of one WebSocket frame, read from bytes alone (no I/O), so partial
// reads are only "need more".

#include <cstddef>
#include <cstdint>

namespace vantrel::bench {

struct FrameHeader {
  bool fin = false;
  std::uint8_t opcode = 0;
  bool masked = false;
  std::uint8_t mask_key[4] = {};
  std::uint64_t payload_length = 0;
  std::size_t header_length = 0;
};

inline constexpr std::uint8_t kOpcodeBinary = 0x2;
inline constexpr std::uint8_t kOpcodeClose = 0x8;
inline constexpr std::uint8_t kOpcodePing = 0x9;
inline constexpr std::uint8_t kOpcodePong = 0xA;

// True when `size` bytes hold the whole header; fills `out`.
[[nodiscard]] inline bool ParseFrameHeader(const std::uint8_t* data, std::size_t size, FrameHeader& out) noexcept {
  if (size < 2) return false;
  out.fin = (data[0] & 0x80) != 0;
  out.opcode = data[0] & 0x0F;
  out.masked = (data[1] & 0x80) != 0;
  std::size_t at = 2;
  const std::uint8_t short_length = data[1] & 0x7F;
  const std::size_t extended = short_length == 126 ? 2 : short_length == 127 ? 8 : 0;
  if (size < at + extended + (out.masked ? 4 : 0)) return false;
  if (extended == 0) {
    out.payload_length = short_length;
  } else {
    out.payload_length = 0;
    for (std::size_t i = 0; i < extended; ++i) out.payload_length = (out.payload_length << 8) | data[at + i];
  }
  at += extended;
  if (out.masked) {
    for (int i = 0; i < 4; ++i) out.mask_key[i] = data[at + static_cast<std::size_t>(i)];
    at += 4;
  }
  out.header_length = at;
  return true;
}

}  // namespace vantrel::bench
