#include "server/websocket/frame_codec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "server/websocket/frame_mask.hpp"

namespace vantrel::ws {
namespace {

std::vector<std::uint8_t> Encoded(Opcode opcode, std::uint64_t length) {
  const ServerFrameHeader header = EncodeServerFrameHeader(opcode, length);
  return {header.view().begin(), header.view().end()};
}

TEST(FrameCodecTest, ServerHeadersUseTheShortestLengthForm) {
  using V = std::vector<std::uint8_t>;
  EXPECT_EQ(Encoded(Opcode::kBinary, 9), (V{0x82, 0x09}));    // a FrameRecord
  EXPECT_EQ(Encoded(Opcode::kBinary, 41), (V{0x82, 0x29}));   // a MouseRecord
  EXPECT_EQ(Encoded(Opcode::kBinary, 0), (V{0x82, 0x00}));
  EXPECT_EQ(Encoded(Opcode::kBinary, 125), (V{0x82, 0x7D}));
  EXPECT_EQ(Encoded(Opcode::kBinary, 126), (V{0x82, 0x7E, 0x00, 0x7E}));
  EXPECT_EQ(Encoded(Opcode::kBinary, 65535), (V{0x82, 0x7E, 0xFF, 0xFF}));
  EXPECT_EQ(Encoded(Opcode::kBinary, 65536), (V{0x82, 0x7F, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00}));
  EXPECT_EQ(Encoded(Opcode::kBinary, 0x0102030405060708ull), (V{0x82, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Encoded(Opcode::kPong, 3), (V{0x8A, 0x03}));
}

TEST(FrameCodecTest, MaskingInPiecesMatchesBytewiseMasking) {
  const std::array<std::uint8_t, 4> key{0x01, 0x80, 0x7F, 0xFE};
  std::vector<std::uint8_t> data(67);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  std::vector<std::uint8_t> expected = data;
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] ^= key[i % 4];
  // Every cut of the payload into two pieces, whatever its offset's phase.
  for (std::size_t cut = 0; cut <= data.size(); ++cut) {
    std::vector<std::uint8_t> masked = data;
    ApplyMask(std::span(masked).first(cut), key, 0);
    ApplyMask(std::span(masked).subspan(cut), key, cut);
    EXPECT_EQ(masked, expected) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace vantrel::ws
