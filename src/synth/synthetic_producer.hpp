#pragma once

#include <cstdint>

#include "capture/event_path.hpp"
#include "server/stream_gauge.hpp"
#include "synth/stall_schedule.hpp"

namespace vantrel {

// Records the producer lets run ahead of the Broadcaster when it goes as fast as the server
// takes them.
inline constexpr std::uint64_t kSynthBacklogRecords = 512;

// Emits synthetic MouseRecords through `events.mouse`, forever: dx 1.0, dy 0.0, message 0x0200,
// mouseData 0, flags 0, time = the sequence number (from 0, wrapping at 2^32), dwExtraInfo =
// the monotonic clock in nanoseconds read just before the record is emitted. With `rate` > 0
// they follow absolute deadlines (record n at start + n / rate, so lateness never accumulates);
// with `rate` 0 they go as fast as the server takes them: the producer pauses while more than
// kSynthBacklogRecords records wait for the Broadcaster or any ClientQueue is deep. FrameRecords
// are interleaved at `frame_rate` per second on deadlines of their own. With `rate` > 0, the
// MouseRecords due in a hold of `stalls` go at its end, back to back, and those due in a gap are
// not made (their sequence numbers are missing); frames go on.
[[noreturn]] void RunSyntheticProducer(EventPath& events, std::uint64_t rate, std::uint64_t frame_rate,
                                       const StreamGauge& gauge, const SynthStalls& stalls = {});

inline constexpr std::uint64_t kLateFrameOneIn = 150;

// Emits MouseRecords from MouseMotion at `rate` polls per second (plus its button and wheel
// events; time = the event's milliseconds since the start, flags and dwExtraInfo 0) and
// FrameRecords at `frame_rate` per second, of which about one in kLateFrameOneIn is left out
// so that the next arrives a whole interval late. Forever. Events due in a hold of `stalls` go at
// its end, back to back; in a gap no motion is made, and a button or wheel event goes at its end
// (as the next report carries a mouse's button state).
[[noreturn]] void RunMotionProducer(EventPath& events, std::uint64_t rate, std::uint64_t frame_rate,
                                    const SynthStalls& stalls = {});

}  // namespace vantrel
