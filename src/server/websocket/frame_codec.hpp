#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

namespace vantrel::ws {

enum class Opcode : std::uint8_t {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xA,
};

[[nodiscard]] constexpr bool IsControl(Opcode opcode) noexcept { return (static_cast<std::uint8_t>(opcode) & 0x8) != 0; }

// The header of one frame from the client.
struct FrameHeader {
  bool fin = false;
  Opcode opcode = Opcode::kContinuation;
  std::array<std::uint8_t, 4> mask_key{};
  std::uint64_t payload_length = 0;
};

// Outcome of parsing a client frame header from the start of a byte span.
struct FrameHeaderParse {
  enum class Status { kNeedMore, kDone, kError } status = Status::kNeedMore;
  FrameHeader header;
  std::size_t header_size = 0;  // bytes the header takes, when kDone
  std::error_code error;        // the rule broken, when kError
};

// Parses and checks a client frame header: reserved bits clear, known opcode, masked, control
// frames unfragmented and short, the length in its shortest form and within the frame limit.
// A rule is reported as soon as the bytes that break it are there.
[[nodiscard]] FrameHeaderParse ParseClientFrameHeader(std::span<const std::uint8_t> bytes);

inline constexpr std::size_t kMaxServerFrameHeaderBytes = 10;

// The header of one server frame: FIN set, reserved bits clear, unmasked, shortest length.
struct ServerFrameHeader {
  std::array<std::uint8_t, kMaxServerFrameHeaderBytes> bytes{};
  std::size_t size = 0;

  [[nodiscard]] std::span<const std::uint8_t> view() const& { return {bytes.data(), size}; }
  std::span<const std::uint8_t> view() const&& = delete;  // would point into a temporary
};

[[nodiscard]] ServerFrameHeader EncodeServerFrameHeader(Opcode opcode, std::uint64_t payload_length);

}  // namespace vantrel::ws
