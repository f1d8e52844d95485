#pragma once

#include "capture/event_emitter.hpp"
#include "capture/frame_pacer.hpp"
#include "capture/mouse_payload.hpp"
#include "common/windows_handles.hpp"

namespace vantrel {

// The capture path: everything the mouse hook and the render thread share, built once by the
// start-up sequence and kept until the process ends.
//
// Lock order: RenderState, then EventSink (events.sink), then StartInstant (events.start). The
// render thread holds RenderState for a whole frame, Present included, and takes the other two
// inside it to emit its record; the mouse hook, on the input thread, takes EventSink, then
// StartInstant; start-up takes each alone. Nothing takes them in another order, and the input
// thread never retrieves messages (which is when the hook runs) while it holds one.
struct Capture {
  Capture() = default;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  // Takes the hook procedure's pointer away before the state it points to goes.
  ~Capture();

  EventPath events;
  // The previous mouse event's point; only the input thread, inside the hook, touches it.
  LastMousePointSlot last_mouse_point;
  // The installed low-level mouse hook, made and removed on the input thread; empty once removed.
  UniqueHook mouse_hook;
  RenderStateSlot render_state;
};

}  // namespace vantrel
