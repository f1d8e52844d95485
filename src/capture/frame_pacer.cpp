#include "capture/frame_pacer.hpp"

#include <mutex>

#include "common/event_record.hpp"

namespace vantrel {

HRESULT FrameStep(FrameTarget& target, EventPath& events) {
  target.Clear();
  // Stamped here, just before Present: with at most one frame queued (render_objects.cpp) the
  // Present before returned at a vertical blank, so this is that blank plus the clear, and the
  // frame is handed over at once. After Present the stamp would take the next blank's wait.
  (void)events.frames.Emit({});
  return target.Present();
}

bool IsDeviceLost(HRESULT presented) noexcept {
  return presented == DXGI_ERROR_DEVICE_REMOVED || presented == DXGI_ERROR_DEVICE_RESET;
}

// The render thread keeps the normal priority it was started with, on purpose: its pace is the
// display's (Present blocks until the vertical blank) and it works for microseconds per frame, so
// a raise would buy it little, while a driver that spins or a lost device being made anew at a
// raised priority would take the processor from the user's programs. It stands for an ordinary
// program's frames, which run at normal priority too. Its emit waits for nobody, whatever the
// priority: the input thread's hook never waits for it either.
void FramePacer(HWND window, RenderStateSlot& render_state, EventPath& events, const FrameTargetSource& source) {
  while (IsWindow(window)) {
    std::lock_guard lock(render_state.mutex);
    if (!render_state.value) continue;
    std::unique_ptr<FrameTarget>& target = *render_state.value;
    if (!target) {
      target = source.make();
      if (!target) {
        source.wait_one_refresh();
        continue;
      }
    }
    const HRESULT presented = FrameStep(*target, events);
    // Anything but S_OK (a failure, or a status such as DXGI_STATUS_OCCLUDED) returned without
    // waiting for the display: left alone, the loop would spin and flood every client with
    // FrameRecords.
    if (presented == S_OK) continue;
    if (IsDeviceLost(presented)) {
      // The old swap chain goes first: a window takes only one flip-model swap chain at a time.
      target.reset();
      target = source.make();
    }
    if (target) {
      target->WaitForVerticalBlank();
    } else {
      source.wait_one_refresh();
    }
  }
}

}  // namespace vantrel
