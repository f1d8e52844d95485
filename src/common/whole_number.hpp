#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

namespace vantrel {

// An option's value read as a whole number: the whole text, digits only (a leading minus for a
// signed type), within the type's range. False leaves nothing to use.
template <typename Number>
[[nodiscard]] bool ParseWholeNumber(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

}  // namespace vantrel
