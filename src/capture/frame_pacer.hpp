#pragma once

#include <windows.h>

#include <memory>

#include "capture/event_path.hpp"
#include "capture/frame_target.hpp"
#include "capture/locked_slot.hpp"

namespace vantrel {

// What the render thread draws with, behind a lock of its own. Holds a null target while the
// device is lost and no new one could be made.
using RenderStateSlot = LockedSlot<std::unique_ptr<FrameTarget>>;

// One frame: clear, emit a FrameRecord (events.frames), present with one vertical blank.
// Returns Present's result.
HRESULT FrameStep(FrameTarget& target, EventPath& events);

// Present's results that mean the device is gone for good and its objects must be made anew.
[[nodiscard]] bool IsDeviceLost(HRESULT presented) noexcept;

// The render thread's body: one FrameStep after another under the render state's lock, while
// `window` exists. A successful Present sets the pace. Any other result returns at once, so the
// loop waits for the display's next vertical blank before the next step; a lost device is
// first replaced by a new target from `source` (one refresh period is waited while none can
// be made).
void FramePacer(HWND window, RenderStateSlot& render_state, EventPath& events, const FrameTargetSource& source);

}  // namespace vantrel
