#pragma once

// Owners of the Windows handles the program holds, each with its own "no handle" value.

#include <windows.h>

#include "common/unique_handle.hpp"

namespace vantrel {

namespace handle_traits {
struct Hook {
  using Handle = HHOOK;
  static Handle Invalid() noexcept { return nullptr; }
  static void Close(Handle hook) noexcept { (void)UnhookWindowsHookEx(hook); }
};

// A window destroyed through its own close button leaves a stale handle behind; only a window
// that still exists is destroyed.
struct Window {
  using Handle = HWND;
  static Handle Invalid() noexcept { return nullptr; }
  static void Close(Handle window) noexcept {
    if (IsWindow(window)) (void)DestroyWindow(window);
  }
};

// Memory a Windows call allocated with LocalAlloc for the caller (FormatMessageW's buffer,
// CommandLineToArgvW's array), typed as the call hands it out.
template <typename T>
struct LocalMemory {
  using Handle = T*;
  static Handle Invalid() noexcept { return nullptr; }
  static void Close(Handle memory) noexcept { (void)LocalFree(memory); }
};

// Thread creation reports failure with a null handle, never with INVALID_HANDLE_VALUE.
struct Thread {
  using Handle = HANDLE;
  static Handle Invalid() noexcept { return nullptr; }
  static void Close(Handle thread) noexcept { (void)CloseHandle(thread); }
};

// CreateFileW reports failure with INVALID_HANDLE_VALUE, not null.
struct File {
  using Handle = HANDLE;
  static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(Handle file) noexcept { (void)CloseHandle(file); }
};

// CreateEventW reports failure with null.
struct Event {
  using Handle = HANDLE;
  static Handle Invalid() noexcept { return nullptr; }
  static void Close(Handle event) noexcept { (void)CloseHandle(event); }
};

// CreateWaitableTimerExW reports failure with a null handle.
struct WaitableTimer {
  using Handle = HANDLE;
  static Handle Invalid() noexcept { return nullptr; }
  static void Close(Handle timer) noexcept { (void)CloseHandle(timer); }
};

// A timer of the calling thread (SetTimer with no window): its WM_TIMER messages come to that
// thread's queue, and only that thread may end it.
struct ThreadTimer {
  using Handle = UINT_PTR;
  static Handle Invalid() noexcept { return 0; }
  static void Close(Handle timer) noexcept { (void)KillTimer(nullptr, timer); }
};
}  // namespace handle_traits

using UniqueHook = UniqueHandle<handle_traits::Hook>;
using UniqueWindow = UniqueHandle<handle_traits::Window>;
template <typename T>
using UniqueLocalMemory = UniqueHandle<handle_traits::LocalMemory<T>>;
using UniqueThread = UniqueHandle<handle_traits::Thread>;
using UniqueThreadTimer = UniqueHandle<handle_traits::ThreadTimer>;
using UniqueFileHandle = UniqueHandle<handle_traits::File>;
using UniqueEvent = UniqueHandle<handle_traits::Event>;
using UniqueWaitableTimer = UniqueHandle<handle_traits::WaitableTimer>;

}  // namespace vantrel
