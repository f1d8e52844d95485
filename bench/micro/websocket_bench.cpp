// The cost of reading what clients send: unmasking large frames and checking large text
// messages. A 64 MiB message must not hold a worker thread for long.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "server/websocket/frame_mask.hpp"
#include "server/websocket/limits.hpp"
#include "server/websocket/message_reader.hpp"
#include "server/websocket/utf8_validator.hpp"

namespace vantrel::ws {
namespace {

constexpr std::array<std::uint8_t, 4> kMaskKey{0x37, 0xFA, 0x21, 0x3D};

// One masked binary frame with a 64-bit length, as a client sends it.
std::vector<std::uint8_t> MaskedBinaryFrame(std::size_t payload_size) {
  std::vector<std::uint8_t> frame{0x82, 0xFF};
  for (int i = 7; i >= 0; --i) frame.push_back(static_cast<std::uint8_t>(payload_size >> (8 * i)));
  frame.insert(frame.end(), kMaskKey.begin(), kMaskKey.end());
  for (std::size_t i = 0; i < payload_size; ++i) frame.push_back(static_cast<std::uint8_t>(i * 31) ^ kMaskKey[i % 4]);
  return frame;
}

// Unmasking alone, in place, starting at every phase of the key in turn.
void BM_ApplyMask(benchmark::State& state) {
  std::vector<std::uint8_t> payload(static_cast<std::size_t>(state.range(0)), 0x5A);
  std::uint64_t offset = 0;
  for (auto _ : state) {
    ApplyMask(payload, kMaskKey, offset++);
    benchmark::DoNotOptimize(payload.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ApplyMask)->Arg(125)->Arg(128 << 10)->Arg(16 << 20);

// The whole read path of one 16 MiB binary frame in 128 KiB read-buffer pieces: header checks;
// the payload is counted and passed over.
void BM_ReadMaskedBinaryFrame(benchmark::State& state) {
  const std::vector<std::uint8_t> frame = MaskedBinaryFrame(static_cast<std::size_t>(kMaxFramePayloadBytes));
  for (auto _ : state) {
    MessageReader reader;
    std::span<const std::uint8_t> rest(frame);
    std::size_t delivered = 0;
    while (!rest.empty()) {
      const std::size_t piece = std::min(rest.size(), kReadBufferBytes);
      ReadOutcome outcome = reader.Consume(rest.first(piece));
      rest = rest.subspan(outcome.consumed);
      if (outcome.message) delivered = outcome.message->data_bytes;
    }
    if (delivered != kMaxFramePayloadBytes) state.SkipWithError("frame not delivered");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMaxFramePayloadBytes));
}
BENCHMARK(BM_ReadMaskedBinaryFrame)->Unit(benchmark::kMillisecond);

std::string RepeatedTo(const std::string& unit, std::size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  return text;
}

void ValidateText(benchmark::State& state, const std::string& text) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  for (auto _ : state) {
    Utf8Validator validator;
    const bool valid = validator.Feed(bytes) && validator.IsComplete();
    if (!valid) state.SkipWithError("text rejected");
    benchmark::DoNotOptimize(valid);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// 16 MiB of mostly ASCII: English prose with an accented letter now and then.
void BM_ValidateUtf8_MostlyAscii(benchmark::State& state) {
  static const std::string text = RepeatedTo(
      "The quick brown fox jumps over the lazy dog; the caf\xC3\xA9 opens at nine, and the "
      "mouse moved 3 px right at 1250 Hz while frames kept their 16.7 ms rhythm. ",
      16 << 20);
  ValidateText(state, text);
}
BENCHMARK(BM_ValidateUtf8_MostlyAscii)->Unit(benchmark::kMillisecond);

// 16 MiB of mixed scripts: two-, three- and four-byte characters among ASCII.
void BM_ValidateUtf8_Mixed(benchmark::State& state) {
  static const std::string text = RepeatedTo(
      "abc \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C "
      "\xCE\xB1\xCE\xB2\xCE\xB3 \xF0\x9F\x98\x80\xF0\x9F\x8E\x89 \xE2\x82\xAC 42 ",
      16 << 20);
  ValidateText(state, text);
}
BENCHMARK(BM_ValidateUtf8_Mixed)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel::ws

BENCHMARK_MAIN();
