#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "capture/render_objects.hpp"

namespace vantrel {

// What the render thread draws on: the Direct3D objects of the main window behind the three
// things a frame needs of them, so that tests can put a failing swap chain in their place.
class FrameTarget {
 public:
  virtual ~FrameTarget() = default;
  // Clears the back buffer to the frame's solid colour.
  virtual void Clear() = 0;
  // Present(1, 0): one vertical blank, no flags.
  virtual HRESULT Present() = 0;
  // Blocks until the display's next vertical blank without presenting anything.
  virtual void WaitForVerticalBlank() = 0;
};

// The frame's solid colour: a dark blue-grey.
inline constexpr float kClearColor[4] = {0.1f, 0.2f, 0.3f, 1.0f};

// The real target over the objects CreateRenderObjects made; it owns them, device included.
[[nodiscard]] std::unique_ptr<FrameTarget> MakeDirect3DFrameTarget(RenderObjects objects);

// Blocks for one refresh period of the primary display (60 Hz when the system does not say):
// the wait when no output can be asked for its vertical blank.
void WaitOneRefreshPeriod();

// Where the render thread gets a new target after the device was lost, and how it waits for
// the display while it has none. `make` returns null when the objects cannot be made.
struct FrameTargetSource {
  std::function<std::unique_ptr<FrameTarget>()> make;
  std::function<void()> wait_one_refresh = &WaitOneRefreshPeriod;
};

}  // namespace vantrel
