#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vantrel::ws {

// Standard Base64 (RFC 4648 section 4) with padding.
[[nodiscard]] std::string EncodeBase64(std::span<const std::uint8_t> bytes);

}  // namespace vantrel::ws
