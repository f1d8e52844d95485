#pragma once

#include <cstdint>
#include <span>

namespace vantrel::ws {

// Checks UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF) fed in
// pieces, so a character may be split across frames or reads. Runs of ASCII are skipped eight
// bytes at a time.
class Utf8Validator {
 public:
  // False once the bytes seen so far cannot be the start of valid UTF-8; stays false.
  [[nodiscard]] bool Feed(std::span<const std::uint8_t> bytes);
  // True when everything fed is valid and no character is left incomplete.
  [[nodiscard]] bool IsComplete() const { return valid_ && pending_ == 0; }
  void Reset() { *this = Utf8Validator(); }

 private:
  bool valid_ = true;
  std::uint8_t pending_ = 0;  // continuation bytes still expected
  std::uint8_t next_low_ = 0x80;   // range allowed for the next continuation byte
  std::uint8_t next_high_ = 0xBF;
};

[[nodiscard]] bool IsValidUtf8(std::span<const std::uint8_t> bytes);

}  // namespace vantrel::ws
