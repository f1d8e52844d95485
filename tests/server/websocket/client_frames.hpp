#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrel::ws::testing {

inline constexpr std::uint8_t kFin = 0x80;

struct FrameForm {
  bool masked = true;
  int length_bytes = -1;                        // -1: shortest; else 0, 2 or 8 extra length bytes
  std::optional<std::uint64_t> declared_length;  // a length other than the payload's
  std::array<std::uint8_t, 4> mask_key{0x37, 0xFA, 0x21, 0x3D};
};

// A frame as a client sends it: `first` is the FIN/RSV/opcode byte.
inline std::vector<std::uint8_t> ClientFrame(std::uint8_t first, const std::vector<std::uint8_t>& payload,
                                             const FrameForm& form = {}) {
  const std::uint64_t length = form.declared_length.value_or(payload.size());
  int length_bytes = form.length_bytes;
  if (length_bytes < 0) length_bytes = length < 126 ? 0 : (length <= 0xFFFF ? 2 : 8);
  std::vector<std::uint8_t> frame{first};
  const std::uint8_t mask_bit = form.masked ? 0x80 : 0x00;
  if (length_bytes == 0) frame.push_back(static_cast<std::uint8_t>(mask_bit | length));
  if (length_bytes == 2) frame.push_back(mask_bit | 126);
  if (length_bytes == 8) frame.push_back(mask_bit | 127);
  for (int i = length_bytes - 1; i >= 0; --i) frame.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  if (form.masked) frame.insert(frame.end(), form.mask_key.begin(), form.mask_key.end());
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(form.masked ? static_cast<std::uint8_t>(payload[i] ^ form.mask_key[i % 4]) : payload[i]);
  }
  return frame;
}

inline std::vector<std::uint8_t> Payload(std::string_view text) { return {text.begin(), text.end()}; }

inline std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace vantrel::ws::testing
