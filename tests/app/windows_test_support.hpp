#pragma once

#include <windows.h>

#include <d3d11.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <vector>

#include "shell/main_window.hpp"

namespace vantrel::testing_support {

// D3D11CreateDeviceAndSwapChain's stand-in for a machine with no Direct3D 11 device: it makes
// nothing and counts its calls.
inline std::atomic<int> device_creations{0};
inline HRESULT WINAPI UnsupportedDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT,
                                        UINT, const DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**, ID3D11Device**,
                                        D3D_FEATURE_LEVEL*, ID3D11DeviceContext**) {
  ++device_creations;
  return DXGI_ERROR_UNSUPPORTED;
}

// Removes every message left for this thread (a WM_QUIT from a destroyed window among them).
inline void DrainThreadMessages() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// A thread's main windows. Not FindWindowW: other test processes running beside this one
// show their main windows on the same desktop.
inline std::vector<HWND> MainWindowsOfThread(DWORD thread = GetCurrentThreadId()) {
  std::vector<HWND> found;
  EnumThreadWindows(
      thread,
      [](HWND window, LPARAM context) -> BOOL {
        wchar_t name[16] = {};
        if (GetClassNameW(window, name, 16) > 0 && std::wcscmp(name, kMainWindowName) == 0) {
          reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The low-level mouse hook is the desktop's: it also hears the input that other test processes
// beside this one inject. Input this process injects carries its process id in the high half of
// dwExtraInfo.
inline ULONG_PTR OwnInputMark(std::uint32_t n) {
  return (static_cast<ULONG_PTR>(GetCurrentProcessId()) << 32) | n;
}
inline bool IsOwnInput(std::uint64_t extra_info) { return extra_info >> 32 == GetCurrentProcessId(); }

// SetWindowsHookExW's stand-in for tests of the hook: the procedure asked for is handed only the
// events this process injected itself (the others go straight on to the next hook), and
// `own_events_heard` counts those it has handled.
inline std::atomic<HOOKPROC> own_input_procedure{nullptr};
inline std::atomic<int> own_events_heard{0};
inline LRESULT CALLBACK OwnInputOnly(int code, WPARAM message, LPARAM event) {
  if (code < 0 || !IsOwnInput(reinterpret_cast<const MSLLHOOKSTRUCT*>(event)->dwExtraInfo)) {
    return CallNextHookEx(nullptr, code, message, event);
  }
  const LRESULT result = own_input_procedure.load()(code, message, event);
  ++own_events_heard;
  return result;
}
inline HHOOK WINAPI SetOwnInputHook(int id, HOOKPROC procedure, HINSTANCE module, DWORD thread) {
  own_input_procedure = procedure;
  return SetWindowsHookExW(id, &OwnInputOnly, module, thread);
}

// Destroys this thread's main windows that a test left behind, so that their render threads end.
inline void DestroyMainWindows() {
  for (HWND window : MainWindowsOfThread()) DestroyWindow(window);
  DrainThreadMessages();
}

}  // namespace vantrel::testing_support
