#pragma once

#include <atomic>
#include <cstdint>

#include "capture/event_path.hpp"
#include "capture/frame_pacer.hpp"
#include "capture/mouse_payload.hpp"
#include "common/windows_handles.hpp"

namespace vantrel {

// The capture path: everything the mouse hook and the render thread share, built once by the
// start-up sequence and kept until the process ends.
//
// The producers take no lock to emit: each hands its records to the event bridge through its own
// ring in `events`. The one lock here is RenderState's, which the render thread holds for a whole
// frame, Present included, and start-up takes alone to fill and, at the end, empty it.
struct Capture {
  Capture() = default;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  // Takes the hook procedure's pointer away before the state it points to goes.
  ~Capture();

  EventPath events;
  // The previous mouse event's point; only the input thread, inside the hook, touches it.
  LastMousePointSlot last_mouse_point;
  // Hook calls that failed inside (the event was passed on all the same); from any thread.
  std::atomic<std::uint32_t> hook_failures{0};
  // The installed low-level mouse hook, made and removed on the input thread; empty once removed.
  UniqueHook mouse_hook;
  RenderStateSlot render_state;
};

}  // namespace vantrel
