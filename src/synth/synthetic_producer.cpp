#include "synth/synthetic_producer.hpp"

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>

#include "capture/event_path.hpp"
#include "common/event_record.hpp"
#include "synth/mouse_motion.hpp"

namespace vantrel {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kMouseMove = 0x0200;  // WM_MOUSEMOVE

// Event n of a schedule of `per_second` events, in nanoseconds from its start, computed without
// accumulating rounding errors.
std::uint64_t DueNanos(std::uint64_t n, std::uint64_t per_second) {
  constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
  return (n / per_second) * kNanosPerSecond + (n % per_second) * kNanosPerSecond / per_second;
}

Clock::time_point Deadline(Clock::time_point start, std::uint64_t n, std::uint64_t per_second) {
  return start + std::chrono::nanoseconds(DueNanos(n, per_second));
}

std::uint64_t MonotonicNanos() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// Unlike the hook, this producer may wait: while the bridge is a whole ring behind it tries again,
// so that a benchmark's stream loses nothing.
void EmitUntilTaken(EventProducer& producer, std::span<const std::uint8_t> payload) {
  while (producer.Emit(payload) == EmitOutcome::kDropped) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void EmitMouse(EventPath& events, std::uint64_t sequence) {
  MouseRecordFields fields;
  fields.dx = 1.0f;
  fields.dy = 0.0f;
  fields.message = kMouseMove;
  fields.time_millis = static_cast<std::uint32_t>(sequence);
  fields.extra_info = MonotonicNanos();
  const MousePayload payload = BuildMousePayload(fields);
  EmitUntilTaken(events.mouse, payload);
}

void EmitFrame(EventPath& events) { EmitUntilTaken(events.frames, {}); }

// splitmix64's finaliser: which frames go out late, the same on every run.
std::uint64_t Mix(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

bool ServerBehind(std::uint64_t emitted, const StreamGauge& gauge) {
  return emitted - gauge.records_fanned_out.load() > kSynthBacklogRecords || gauge.deep_queues.load() > 0;
}

}  // namespace

void RunSyntheticProducer(EventPath& events, std::uint64_t rate, std::uint64_t frame_rate, const StreamGauge& gauge,
                          const SynthStalls& stalls) {
  const Clock::time_point start = Clock::now();
  std::uint64_t mice = 0;
  std::uint64_t frames = 0;
  std::uint64_t emitted = 0;
  for (;;) {
    const Clock::time_point next_frame = frame_rate > 0 ? Deadline(start, frames + 1, frame_rate) : Clock::time_point::max();
    if (rate == 0) {
      if (ServerBehind(emitted, gauge)) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      } else {
        EmitMouse(events, mice++);
        ++emitted;
      }
    } else {
      StallFate fate = stalls.Fate(DueNanos(mice, rate));
      while (!fate.made) fate = stalls.Fate(DueNanos(++mice, rate));
      const Clock::time_point next_mouse = start + std::chrono::nanoseconds(fate.deliver_nanos);
      std::this_thread::sleep_until(std::min(next_mouse, next_frame));
      if (Clock::now() >= next_mouse) {
        EmitMouse(events, mice++);
        ++emitted;
      }
    }
    if (Clock::now() >= next_frame) {
      EmitFrame(events);
      ++frames;
      ++emitted;
    }
  }
}

namespace {

// When the motion's next event goes out, skipping the moves due in a gap.
std::uint64_t NextDelivery(MouseMotion& motion, MotionEvent& event, const SynthStalls& stalls) {
  for (;;) {
    const StallFate fate = stalls.Fate(event.due_nanos);
    if (fate.made) return fate.deliver_nanos;
    if (event.fields.message != kMouseMove) return stalls.GapEnd(event.due_nanos);
    event = motion.Next();
  }
}

}  // namespace

void RunMotionProducer(EventPath& events, std::uint64_t rate, std::uint64_t frame_rate, const SynthStalls& stalls) {
  MouseMotion motion(rate);
  MotionEvent next_event = motion.Next();
  std::uint64_t next_delivery = NextDelivery(motion, next_event, stalls);
  const Clock::time_point start = Clock::now();
  std::uint64_t frames = 0;
  for (;;) {
    const Clock::time_point next_mouse = start + std::chrono::nanoseconds(next_delivery);
    const Clock::time_point next_frame = frame_rate > 0 ? Deadline(start, frames + 1, frame_rate) : Clock::time_point::max();
    std::this_thread::sleep_until(std::min(next_mouse, next_frame));
    if (Clock::now() >= next_mouse) {
      const MousePayload payload = BuildMousePayload(next_event.fields);
      EmitUntilTaken(events.mouse, payload);
      next_event = motion.Next();
      next_delivery = NextDelivery(motion, next_event, stalls);
    }
    if (Clock::now() >= next_frame) {
      // About one frame in 150 misses its vertical blank: the next one shows a double interval.
      if (Mix(frames) % kLateFrameOneIn != 0) EmitFrame(events);
      ++frames;
    }
  }
}

}  // namespace vantrel
