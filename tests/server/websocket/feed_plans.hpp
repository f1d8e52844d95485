#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::ws::testing {

// One way of cutting a stream input into the pieces a codec is fed with.
struct FeedPlan {
  std::string name;
  std::vector<std::size_t> pieces;  // sizes, summing to the input size
};

// Whole, split at 1, at n/2 and at n-1, and (when asked) byte by byte.
inline std::vector<FeedPlan> FeedPlans(std::size_t size, bool byte_by_byte = true) {
  std::vector<FeedPlan> plans{{"whole", {size}}};
  for (const std::size_t cut : {std::size_t{1}, size / 2, size - 1}) {
    if (size >= 2 && cut >= 1 && cut < size) plans.push_back({"split at " + std::to_string(cut), {cut, size - cut}});
  }
  if (byte_by_byte && size > 1) plans.push_back({"byte by byte", std::vector<std::size_t>(size, 1)});
  return plans;
}

inline std::span<const std::uint8_t> AsSpan(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace vantrel::ws::testing
