#include "server/websocket/message_reader.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "server/websocket/error.hpp"
#include "server/websocket/limits.hpp"
#include "server/websocket/client_frames.hpp"
#include "server/websocket/feed_plans.hpp"

namespace vantrel::ws {
namespace {

using testing::ClientFrame;
using testing::Concat;
using testing::FrameForm;
using testing::kFin;
using testing::Payload;

constexpr std::uint8_t kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA;

struct Observed {
  std::vector<Message> messages;
  std::vector<std::vector<std::uint8_t>> data;  // each data message's payload, when observed
  std::error_code error;
};

// Feeds the stream in the given pieces the way the connection does: bytes the reader leaves
// unconsumed are offered again together with the next piece. With `observe`, the data payloads
// the reader passes through are collected, one per data message.
Observed Feed(const std::vector<std::uint8_t>& stream, const std::vector<std::size_t>& pieces, bool observe = false) {
  MessageReader reader;
  std::vector<std::uint8_t> pending;
  std::vector<std::uint8_t> data;
  if (observe) reader.ObserveData([&data](std::span<const std::uint8_t> piece) { data.insert(data.end(), piece.begin(), piece.end()); });
  Observed seen;
  std::size_t offset = 0;
  for (const std::size_t piece : pieces) {
    pending.insert(pending.end(), stream.begin() + static_cast<std::ptrdiff_t>(offset),
                   stream.begin() + static_cast<std::ptrdiff_t>(offset + piece));
    offset += piece;
    for (;;) {
      ReadOutcome outcome = reader.Consume(pending);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(outcome.consumed));
      if (outcome.error) {
        seen.error = outcome.error;
        return seen;
      }
      if (!outcome.message) break;
      const MessageKind kind = outcome.message->kind;
      if (observe && (kind == MessageKind::kText || kind == MessageKind::kBinary)) seen.data.push_back(std::exchange(data, {}));
      seen.messages.push_back(std::move(*outcome.message));
    }
  }
  return seen;
}

Message Msg(MessageKind kind, std::vector<std::uint8_t> payload) { return Message{kind, std::move(payload)}; }

struct StreamCase {
  std::string name;
  std::vector<std::uint8_t> stream;
  std::vector<Message> messages;
  std::error_code error;
  bool byte_by_byte = true;
};

std::vector<StreamCase> StreamCases() {
  const std::vector<std::uint8_t> b126(126, 0x5A);
  const std::vector<std::uint8_t> b65536(65536, 0xA5);
  const std::vector<std::uint8_t> b125(125, 'p');
  const std::vector<std::uint8_t> close_bye = Concat({{0x03, 0xE8}, Payload("bye")});
  FrameForm unmasked;
  unmasked.masked = false;
  FrameForm long16;
  long16.length_bytes = 2;
  FrameForm long64;
  long64.length_bytes = 8;
  FrameForm top_bit;
  top_bit.length_bytes = 8;
  top_bit.declared_length = 0x8000000000000000ull;
  FrameForm just_over_frame;
  just_over_frame.declared_length = kMaxFramePayloadBytes + 1;
  FrameForm declared_126;
  declared_126.declared_length = 126;

  return {
      {"binary", ClientFrame(kFin | kBinary, Payload("abc")), {Msg(MessageKind::kBinary, Payload("abc"))}, {}},
      {"empty binary", ClientFrame(kFin | kBinary, {}), {Msg(MessageKind::kBinary, {})}, {}},
      {"text", ClientFrame(kFin | kText, Payload("h\xC3\xA9llo")), {Msg(MessageKind::kText, Payload("h\xC3\xA9llo"))}, {}},
      {"16- and 64-bit lengths", Concat({ClientFrame(kFin | kBinary, b126), ClientFrame(kFin | kBinary, b65536)}),
       {Msg(MessageKind::kBinary, b126), Msg(MessageKind::kBinary, b65536)}, {}},
      {"two messages back to back", Concat({ClientFrame(kFin | kBinary, Payload("1")), ClientFrame(kFin | kPong, Payload("2"))}),
       {Msg(MessageKind::kBinary, Payload("1")), Msg(MessageKind::kPong, Payload("2"))}, {}},
      {"fragments with control frames between, a character split across them",
       Concat({ClientFrame(kText, Payload("caf\xC3")), ClientFrame(kFin | kPing, Payload("p1")),
               ClientFrame(0x00, {}), ClientFrame(kFin | kPong, {}), ClientFrame(kFin | 0x00, Payload("\xA9!"))}),
       {Msg(MessageKind::kPing, Payload("p1")), Msg(MessageKind::kPong, {}), Msg(MessageKind::kText, Payload("caf\xC3\xA9!"))},
       {}},
      {"ping of 125 bytes", ClientFrame(kFin | kPing, b125), {Msg(MessageKind::kPing, b125)}, {}},
      {"close forms", Concat({ClientFrame(kFin | kClose, {}), ClientFrame(kFin | kClose, {0x03, 0xE8}), ClientFrame(kFin | kClose, close_bye)}),
       {Msg(MessageKind::kClose, {}), Msg(MessageKind::kClose, {0x03, 0xE8}), Msg(MessageKind::kClose, close_bye)}, {}},
      {"unmasked", ClientFrame(kFin | kBinary, Payload("abc"), unmasked), {}, Error::kUnmaskedFrame},
      {"reserved bit", ClientFrame(kFin | 0x40 | kBinary, Payload("abc")), {}, Error::kReservedBitsSet},
      {"opcode 3", ClientFrame(kFin | 0x3, {}), {}, Error::kUnknownOpcode},
      {"opcode 11", ClientFrame(kFin | 0xB, {}), {}, Error::kUnknownOpcode},
      {"fragmented ping", ClientFrame(kPing, Payload("x")), {}, Error::kFragmentedControlFrame},
      {"ping of 126 bytes", ClientFrame(kFin | kPing, std::vector<std::uint8_t>(126, 'p')), {}, Error::kControlFrameTooLong},
      {"16-bit form for a short length", ClientFrame(kFin | kBinary, Payload("abc"), long16), {}, Error::kNonMinimalLength},
      {"64-bit form for a 16-bit length", ClientFrame(kFin | kBinary, b126, long64), {}, Error::kNonMinimalLength},
      {"64-bit length with the top bit set", ClientFrame(kFin | kBinary, {}, top_bit), {}, Error::kLengthTopBitSet},
      {"frame one byte over the limit (header alone)", ClientFrame(kFin | kBinary, {}, just_over_frame), {},
       Error::kFrameTooLarge},
      {"continuation without a message", ClientFrame(kFin | 0x00, Payload("x")), {}, Error::kUnexpectedContinuation},
      {"new message inside a fragmented one", Concat({ClientFrame(kBinary, Payload("a")), ClientFrame(kFin | kText, Payload("b"))}),
       {}, Error::kExpectedContinuation},
      {"overlong text", ClientFrame(kFin | kText, Payload("ok\xC0\xAF")), {}, Error::kInvalidUtf8},
      {"text ending inside a character", Concat({ClientFrame(kText, Payload("a")), ClientFrame(kFin | 0x00, Payload("\xE2\x82"))}),
       {}, Error::kInvalidUtf8},
      {"binary is not checked as text", ClientFrame(kFin | kBinary, Payload("\xC0\xAF")), {Msg(MessageKind::kBinary, Payload("\xC0\xAF"))}, {}},
      {"close of one byte", ClientFrame(kFin | kClose, {0x03}), {}, Error::kCloseTooShort},
      {"close reason not UTF-8", ClientFrame(kFin | kClose, {0x03, 0xE8, 0xFF}), {}, Error::kInvalidCloseReason},
      {"error after a good message", Concat({ClientFrame(kFin | kPing, {}), ClientFrame(kFin | kBinary, {}, unmasked)}),
       {Msg(MessageKind::kPing, {})}, Error::kUnmaskedFrame},
      {"declared length past the data waits", ClientFrame(kFin | kBinary, Payload("abc"), declared_126), {}, {}},
  };
}

// The case's messages carry their whole payloads: a control message must be delivered with its
// payload, a data message with its length only (and its payload, when observed, as it came).
void ExpectObserved(const Observed& seen, const StreamCase& c, bool observed) {
  ASSERT_EQ(seen.messages.size(), c.messages.size());
  std::size_t data_messages = 0;
  for (std::size_t i = 0; i < c.messages.size(); ++i) {
    const Message& expected = c.messages[i];
    EXPECT_EQ(seen.messages[i].kind, expected.kind) << "message " << i;
    if (expected.kind == MessageKind::kText || expected.kind == MessageKind::kBinary) {
      EXPECT_TRUE(seen.messages[i].payload.empty()) << "message " << i;
      EXPECT_EQ(seen.messages[i].data_bytes, expected.payload.size()) << "message " << i;
      if (observed) {
        ASSERT_LT(data_messages, seen.data.size());
        EXPECT_EQ(seen.data[data_messages], expected.payload) << "message " << i;
      }
      ++data_messages;
    } else {
      EXPECT_EQ(seen.messages[i].payload, expected.payload) << "message " << i;
    }
  }
  EXPECT_EQ(seen.error, c.error);
}

TEST(MessageReaderTest, ReadsEveryStreamAlikeWhateverThePieces) {
  for (const StreamCase& c : StreamCases()) {
    SCOPED_TRACE(c.name);
    for (const testing::FeedPlan& plan : testing::FeedPlans(c.stream.size(), c.byte_by_byte)) {
      SCOPED_TRACE(plan.name);
      for (const bool observe : {false, true}) {
        SCOPED_TRACE(observe ? "observed" : "not observed");
        ExpectObserved(Feed(c.stream, plan.pieces, observe), c, observe);
      }
    }
  }
}

TEST(MessageReaderTest, SizeLimitsHoldExactlyAtTheirBounds) {
  const std::vector<std::uint8_t> frame_limit(kMaxFramePayloadBytes, 0x11);
  const std::vector<std::uint8_t> quarter(kMaxMessageBytes / 4, 0x22);
  std::vector<std::uint8_t> whole_message;
  for (int i = 0; i < 4; ++i) whole_message.insert(whole_message.end(), quarter.begin(), quarter.end());
  const auto fragments = Concat({ClientFrame(kBinary, quarter), ClientFrame(0x00, quarter), ClientFrame(0x00, quarter),
                                 ClientFrame(kFin | 0x00, quarter)});
  const auto one_more = Concat({ClientFrame(kBinary, quarter), ClientFrame(0x00, quarter), ClientFrame(0x00, quarter),
                                ClientFrame(0x00, quarter), ClientFrame(kFin | 0x00, {0x01})});
  const std::vector<StreamCase> cases = {
      {"frame of exactly 16 MiB", ClientFrame(kFin | kBinary, frame_limit), {Msg(MessageKind::kBinary, frame_limit)}, {}, false},
      {"message of exactly 64 MiB", fragments, {Msg(MessageKind::kBinary, whole_message)}, {}, false},
      {"message one byte over 64 MiB", one_more, {}, Error::kMessageTooLarge, false},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const testing::FeedPlan& plan : testing::FeedPlans(c.stream.size(), false)) {
      SCOPED_TRACE(plan.name);
      ExpectObserved(Feed(c.stream, plan.pieces), c, false);
    }
  }
}

}  // namespace
}  // namespace vantrel::ws
