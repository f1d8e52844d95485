#include "server/websocket/utf8_validator.hpp"

#include <cstring>

namespace vantrel::ws {

bool Utf8Validator::Feed(std::span<const std::uint8_t> bytes) {
  if (!valid_) return false;
  const std::uint8_t* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  std::uint8_t pending = pending_;
  std::uint8_t low = next_low_;
  std::uint8_t high = next_high_;

  while (i < size) {
    if (pending == 0) {
      // ASCII fast path: a word whose bytes all have the top bit clear.
      while (i + 8 <= size) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + i, sizeof word);
        if ((word & 0x8080808080808080ull) != 0) break;
        i += 8;
      }
      if (i == size) break;
      const std::uint8_t lead = data[i++];
      if (lead < 0x80) continue;
      low = 0x80;
      high = 0xBF;
      if (lead >= 0xC2 && lead <= 0xDF) {
        pending = 1;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        pending = 2;
        if (lead == 0xE0) low = 0xA0;   // overlong three-byte forms
        if (lead == 0xED) high = 0x9F;  // UTF-16 surrogates
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        pending = 3;
        if (lead == 0xF0) low = 0x90;   // overlong four-byte forms
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
      } else {
        valid_ = false;  // continuation byte without a lead, C0, C1, F5-FF
        return false;
      }
    } else {
      const std::uint8_t next = data[i++];
      if (next < low || next > high) {
        valid_ = false;
        return false;
      }
      low = 0x80;
      high = 0xBF;
      --pending;
    }
  }
  pending_ = pending;
  next_low_ = low;
  next_high_ = high;
  return true;
}

bool IsValidUtf8(std::span<const std::uint8_t> bytes) {
  Utf8Validator validator;
  return validator.Feed(bytes) && validator.IsComplete();
}

}  // namespace vantrel::ws
