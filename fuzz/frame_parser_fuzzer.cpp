// Feeds arbitrary bytes to the message reader, whole and cut into pieces picked by the first
// byte: both must yield the same messages and the same error, and pass on the same data
// payloads. Every message must respect the limits and rules the reader enforces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <system_error>
#include <vector>

#include "message_checks.hpp"
#include "server/websocket/message_reader.hpp"

namespace {

using vantrel::ws::Message;
using vantrel::ws::MessageKind;

struct Observed {
  std::vector<Message> messages;
  std::vector<std::vector<std::uint8_t>> data;  // each data message's payload as passed on
  std::error_code error;
};

Observed Read(std::span<const std::uint8_t> bytes, std::size_t piece_size) {
  vantrel::ws::MessageReader reader;
  std::vector<std::uint8_t> pending;
  std::vector<std::uint8_t> data;
  reader.ObserveData([&data](std::span<const std::uint8_t> piece) { data.insert(data.end(), piece.begin(), piece.end()); });
  Observed seen;
  while (!bytes.empty()) {
    const std::size_t take = bytes.size() < piece_size ? bytes.size() : piece_size;
    pending.insert(pending.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    for (;;) {
      vantrel::ws::ReadOutcome outcome = reader.Consume(pending);
      if (outcome.consumed > pending.size()) std::abort();
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(outcome.consumed));
      if (outcome.error) {
        seen.error = outcome.error;
        return seen;
      }
      if (!outcome.message) break;
      if (outcome.message->kind == MessageKind::kText || outcome.message->kind == MessageKind::kBinary) {
        seen.data.push_back(std::move(data));
        data.clear();
        vantrel::fuzz::CheckMessage(*outcome.message, &seen.data.back());
      } else {
        vantrel::fuzz::CheckMessage(*outcome.message);
      }
      seen.messages.push_back(std::move(*outcome.message));
    }
    // Only an incomplete frame header may stay unconsumed.
    if (pending.size() > 14) std::abort();
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece_size = 1 + data[0] % 32;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const Observed whole = Read(bytes, bytes.size() + 1);
  const Observed pieces = Read(bytes, piece_size);
  if (whole.error != pieces.error || whole.messages.size() != pieces.messages.size() || whole.data != pieces.data) {
    std::abort();
  }
  for (std::size_t i = 0; i < whole.messages.size(); ++i) {
    if (whole.messages[i].kind != pieces.messages[i].kind || whole.messages[i].payload != pieces.messages[i].payload ||
        whole.messages[i].data_bytes != pieces.messages[i].data_bytes) {
      std::abort();
    }
  }
  return 0;
}
