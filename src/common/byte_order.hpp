#pragma once

#include <bit>
#include <cstdint>

namespace vantrel {

// Wire data is big-endian whatever the host's byte order.
inline void StoreBigEndian16(std::uint8_t* out, std::uint16_t value) noexcept {
  out[0] = static_cast<std::uint8_t>(value >> 8);
  out[1] = static_cast<std::uint8_t>(value);
}

inline void StoreBigEndian32(std::uint8_t* out, std::uint32_t value) noexcept {
  for (int i = 3; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
}

inline void StoreBigEndian64(std::uint8_t* out, std::uint64_t value) noexcept {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
}

inline std::uint32_t LoadBigEndian32(const std::uint8_t* in) noexcept {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | in[i];
  return value;
}

inline std::uint64_t LoadBigEndian64(const std::uint8_t* in) noexcept {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | in[i];
  return value;
}

// IEEE 754 binary32 travels as its bit pattern.
inline void StoreBigEndianFloat(std::uint8_t* out, float value) noexcept {
  StoreBigEndian32(out, std::bit_cast<std::uint32_t>(value));
}

}  // namespace vantrel
