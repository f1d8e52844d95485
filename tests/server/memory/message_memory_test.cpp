#include "server/websocket/message_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "server/memory/heap_counter.hpp"
#include "server/websocket/client_frames.hpp"
#include "server/websocket/limits.hpp"

namespace vantrel::ws {
namespace {

using testing::ClientFrame;
using testing::FrameForm;
using testing::kFin;
using testing_support::LiveHeapBytes;
using testing_support::PeakHeapBytes;
using testing_support::ResetHeapPeak;

// A client may send messages up to the 64 MiB limit; the server looks at them and keeps none,
// so reading one, however it is cut into frames, costs no more than a control payload does.
TEST(MessageMemoryTest, AMessageAtTheLimitInManyFramesIsReadWithoutBeingHeld) {
  constexpr std::uint64_t kFrameBytes = std::uint64_t{1} << 20;
  constexpr std::size_t kPieceBytes = 65536;  // one read of the socket; a multiple of the key's 4 bytes
  constexpr std::int64_t kHeldBytesBound = 1024;
  const FrameForm form;
  // Every piece of every frame is the same masked run of 'a' (valid as text).
  std::vector<std::uint8_t> piece(kPieceBytes);
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<std::uint8_t>('a' ^ form.mask_key[i % 4]);

  for (const std::uint8_t opcode : {std::uint8_t{0x1}, std::uint8_t{0x2}}) {
    SCOPED_TRACE(opcode == 0x1 ? "text" : "binary");
    MessageReader reader;
    std::vector<std::vector<std::uint8_t>> headers;
    for (std::uint64_t sent = 0; sent < kMaxMessageBytes; sent += kFrameBytes) {
      FrameForm header_only = form;
      header_only.declared_length = kFrameBytes;
      const bool last = sent + kFrameBytes == kMaxMessageBytes;
      headers.push_back(ClientFrame(static_cast<std::uint8_t>((last ? kFin : 0) | (sent == 0 ? opcode : 0x0)), {}, header_only));
    }
    const std::int64_t before = LiveHeapBytes();
    ResetHeapPeak();
    std::optional<Message> message;
    for (const std::vector<std::uint8_t>& header : headers) {
      ReadOutcome outcome = reader.Consume(header);
      ASSERT_FALSE(outcome.error) << outcome.error.message();
      ASSERT_EQ(outcome.consumed, header.size());
      for (std::uint64_t taken = 0; taken < kFrameBytes; taken += kPieceBytes) {
        outcome = reader.Consume(piece);
        ASSERT_FALSE(outcome.error) << outcome.error.message();
        ASSERT_EQ(outcome.consumed, piece.size());
        if (outcome.message) message = std::move(outcome.message);
      }
    }
    const std::int64_t held = PeakHeapBytes() - before;
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->kind, opcode == 0x1 ? MessageKind::kText : MessageKind::kBinary);
    EXPECT_LT(held, kHeldBytesBound);
  }
}

}  // namespace
}  // namespace vantrel::ws
