#pragma once

#include <string>
#include <string_view>

namespace vantrel {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Reads code points from UTF-8. Every maximal subpart of an ill-formed sequence reads as one
// U+FFFD, the way the Unicode standard recommends, so no input is ever read past its end.
class Utf8Decoder {
 public:
  explicit Utf8Decoder(std::string_view text) noexcept : text_(text) {}
  [[nodiscard]] bool done() const noexcept { return position_ >= text_.size(); }
  [[nodiscard]] char32_t Next() noexcept;

 private:
  [[nodiscard]] unsigned char At(std::size_t i) const noexcept { return static_cast<unsigned char>(text_[i]); }

  std::string_view text_;
  std::size_t position_ = 0;
};

// Appends a Unicode scalar value as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace vantrel
