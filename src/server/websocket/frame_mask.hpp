#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vantrel::ws {

// XORs `bytes` with the frame's masking key, where bytes[0] is byte number `payload_offset` of
// the frame's payload (so a payload can be unmasked in pieces as it arrives). Works on 64-bit
// words with the key rotated to the offset: unmasking a 64 MiB message costs milliseconds.
void ApplyMask(std::span<std::uint8_t> bytes, const std::array<std::uint8_t, 4>& mask_key, std::uint64_t payload_offset);

}  // namespace vantrel::ws
