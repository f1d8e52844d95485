// Plays the server side of one whole connection from arbitrary client bytes: the opening
// handshake (receives of at most 4,096 bytes, the request limits, the upgrade rules), then the
// frames that follow, read through a bounded buffer as the server reads its socket. The first
// byte picks how the bytes arrive: the size of each receive. The input is taken as the request
// up to its blank line and the client's frames after it, so the request never has data behind
// it in the same receive. The frames must give the same messages and the same error whatever
// the cut, and every message must respect the limits the reader enforces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "message_checks.hpp"
#include "server/websocket/handshake_checks.hpp"
#include "server/websocket/handshake_request.hpp"
#include "server/websocket/handshake_response.hpp"
#include "server/websocket/message_reader.hpp"
#include "server/websocket/origin_policy.hpp"

namespace {

using vantrel::ws::HandshakeRequestReader;
using vantrel::ws::Message;
using vantrel::ws::MessageKind;

// Small enough that frames larger than the buffer are common in short inputs.
constexpr std::size_t kReadBufferBytes = 512;

bool Handshake(std::span<const std::uint8_t> request, std::size_t receive_size) {
  HandshakeRequestReader reader;
  while (!request.empty()) {
    const std::size_t take = std::min(request.size(), receive_size);
    const auto progress = reader.OnReceive(request.first(take));
    request = request.subspan(take);
    if (progress == HandshakeRequestReader::Progress::kRefused) return false;
    if (progress == HandshakeRequestReader::Progress::kComplete) {
      if (!request.empty()) std::abort();  // the request ended before its blank line
      vantrel::ws::OriginPolicy origins;
      auto upgrade = vantrel::ws::CheckUpgradeRequest(reader.head(), origins);
      if (!upgrade) return false;
      const std::string response = vantrel::ws::BuildHandshakeResponse(upgrade->http_version, upgrade->key);
      if (!response.starts_with(upgrade->http_version + " 101 ") || !response.ends_with("\r\n\r\n")) std::abort();
      return true;
    }
  }
  return false;
}

struct Observed {
  std::vector<MessageKind> kinds;
  std::vector<std::vector<std::uint8_t>> control_payloads;
  std::vector<std::uint64_t> data_lengths;
  std::error_code error;
  bool ended_inside_message = false;
};

// Reads the frames as the server does: each receive fills the free room of a fixed buffer, the
// reader takes what it can, and what it leaves moves to the front.
Observed ReadFrames(std::span<const std::uint8_t> frames, std::size_t receive_size) {
  vantrel::ws::MessageReader reader;
  std::uint8_t buffer[kReadBufferBytes];
  std::size_t held = 0;
  Observed seen;
  while (!frames.empty()) {
    const std::size_t take = std::min({frames.size(), receive_size, kReadBufferBytes - held});
    std::memcpy(buffer + held, frames.data(), take);
    held += take;
    frames = frames.subspan(take);
    for (;;) {
      vantrel::ws::ReadOutcome outcome = reader.Consume(std::span<const std::uint8_t>(buffer, held));
      if (outcome.consumed > held) std::abort();
      std::memmove(buffer, buffer + outcome.consumed, held - outcome.consumed);
      held -= outcome.consumed;
      if (outcome.error) {
        seen.error = outcome.error;
        return seen;
      }
      if (!outcome.message) break;
      vantrel::fuzz::CheckMessage(*outcome.message);
      seen.kinds.push_back(outcome.message->kind);
      if (outcome.message->kind != MessageKind::kText && outcome.message->kind != MessageKind::kBinary) {
        seen.control_payloads.push_back(std::move(outcome.message->payload));
      } else {
        seen.data_lengths.push_back(outcome.message->data_bytes);
      }
      if (seen.kinds.back() == MessageKind::kClose) return seen;  // nothing is read after a close
    }
    // Only an incomplete frame header may stay unconsumed, so the buffer never fills up.
    if (held > 14) std::abort();
  }
  seen.ended_inside_message = reader.InsideMessage() || held != 0;
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t receive_size = 1 + data[0] % 128;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t blank_line = rest.find("\r\n\r\n");
  if (blank_line == std::string_view::npos) return 0;
  const std::span<const std::uint8_t> request(data + 1, blank_line + 4);
  const std::span<const std::uint8_t> frames(data + 1 + request.size(), size - 1 - request.size());
  if (!Handshake(request, receive_size)) return 0;

  const Observed whole = ReadFrames(frames, kReadBufferBytes);
  const Observed pieces = ReadFrames(frames, receive_size);
  if (whole.error != pieces.error || whole.kinds != pieces.kinds || whole.control_payloads != pieces.control_payloads ||
      whole.data_lengths != pieces.data_lengths ||
      whole.ended_inside_message != pieces.ended_inside_message) {
    std::abort();
  }
  return 0;
}
