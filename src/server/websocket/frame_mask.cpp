#include "server/websocket/frame_mask.hpp"

#include <cstring>

namespace vantrel::ws {

void ApplyMask(std::span<std::uint8_t> bytes, const std::array<std::uint8_t, 4>& mask_key, std::uint64_t payload_offset) {
  const std::size_t phase = static_cast<std::size_t>(payload_offset & 3);
  std::array<std::uint8_t, 8> rotated{};
  for (std::size_t i = 0; i < rotated.size(); ++i) rotated[i] = mask_key[(phase + i) & 3];
  std::uint64_t key_word = 0;
  std::memcpy(&key_word, rotated.data(), sizeof key_word);

  std::uint8_t* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  // Eight bytes at a time; memcpy keeps unaligned access well-defined and compiles to plain loads.
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, data + i, sizeof word);
    word ^= key_word;
    std::memcpy(data + i, &word, sizeof word);
  }
  for (; i < size; ++i) data[i] ^= rotated[i & 7];
}

}  // namespace vantrel::ws
