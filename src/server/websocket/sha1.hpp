#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vantrel::ws {

using Sha1Digest = std::array<std::uint8_t, 20>;

// SHA-1 (FIPS 180-4), fed in pieces. Used only for the handshake's accept value, where
// RFC 6455 prescribes it; it is not used for anything that needs collision resistance.
class Sha1 {
 public:
  Sha1();
  void Update(std::span<const std::uint8_t> bytes);
  [[nodiscard]] Sha1Digest Finish();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 5> state_;
  std::array<std::uint8_t, 64> block_{};
  std::size_t block_used_ = 0;
  std::uint64_t total_bytes_ = 0;
};

[[nodiscard]] Sha1Digest ComputeSha1(std::span<const std::uint8_t> bytes);

}  // namespace vantrel::ws
