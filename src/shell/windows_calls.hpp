#pragma once

#include <windows.h>
#include <d3d11.h>

namespace vantrel {

// The Windows calls whose failures the start-up sequence and the message loop handle.
// The program always uses the real ones; tests replace one to make it fail.
struct WindowsCalls {
  decltype(&::GetMessageW) get_message = &::GetMessageW;
  decltype(&::SetWindowsHookExW) set_windows_hook = &::SetWindowsHookExW;
  decltype(&::D3D11CreateDeviceAndSwapChain) create_device_and_swap_chain = &::D3D11CreateDeviceAndSwapChain;
};

// The calls in use; read on the main thread only.
[[nodiscard]] const WindowsCalls& ActiveWindowsCalls() noexcept;

// Replaces the calls in use until the returned guard goes; tests only.
class [[nodiscard]] ScopedWindowsCallsForTesting {
 public:
  explicit ScopedWindowsCallsForTesting(const WindowsCalls& calls) noexcept;
  ~ScopedWindowsCallsForTesting();
  ScopedWindowsCallsForTesting(const ScopedWindowsCallsForTesting&) = delete;
  ScopedWindowsCallsForTesting& operator=(const ScopedWindowsCallsForTesting&) = delete;

 private:
  WindowsCalls previous_;
};

}  // namespace vantrel
