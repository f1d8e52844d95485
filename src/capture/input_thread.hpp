#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "capture/capture.hpp"
#include "capture/mouse_hook.hpp"
#include "capture/reinstall_log.hpp"
#include "common/expected.hpp"
#include "common/thread_body.hpp"
#include "common/windows_error.hpp"

namespace vantrel {

// The call that tells where the cursor is: GetCursorPos, or a test's stand-in.
using CursorCall = decltype(&::GetCursorPos);

struct InputThreadCalls {
  SetHookCall set_hook = &::SetWindowsHookExW;
  CursorCall get_cursor = &::GetCursorPos;
};

// The thread the mouse hook lives on. Windows calls a low-level hook on the thread that
// installed it, while that thread waits for messages, and drops a hook that does not return
// within LowLevelHooksTimeout; so this thread does nothing else. It installs the hook into
// `capture`, waits for messages at time-critical priority and out of power throttling, looks at
// the cursor a few times a second to install a dropped hook again (HookWatchdog), and removes
// the hook when it leaves.
// Its body goes to the caller's thread starter; `capture` must outlive the thread.
class InputThread {
 public:
  InputThread(Capture& capture, HINSTANCE module, InputThreadCalls calls = {});
  InputThread(const InputThread&) = delete;
  InputThread& operator=(const InputThread&) = delete;
  ~InputThread();

  // What the thread runs; taken once. A body destroyed without having run counts as a thread
  // that ended before it installed the hook.
  [[nodiscard]] ThreadBody TakeBody();

  // Waits until the thread has installed the hook, or failed to: the error is the install's,
  // and the thread has then ended.
  [[nodiscard]] Expected<void, WindowsError> WaitUntilHooked();

  // Asks the thread to leave (a posted WM_QUIT) and waits at most `limit` until it has removed
  // the hook and ended. True once it has ended.
  bool Stop(std::chrono::milliseconds limit);

  // How many times the thread has installed a dropped hook again.
  [[nodiscard]] std::uint32_t Reinstalls() const noexcept;
  // How many of the watchdog's looks failed inside (and were skipped).
  [[nodiscard]] std::uint32_t LookFailures() const noexcept;
  // The last kKeptReinstallNotes reinstalls, oldest first. Any thread.
  [[nodiscard]] std::vector<HookReinstallNote> ReinstallNotes() const;
  // The same, readable for as long as the reader is kept, after this object has gone too.
  [[nodiscard]] std::function<std::vector<HookReinstallNote>()> ReinstallNotesReader() const;
  // The notes made since the count `seen`, which moves past them: for the one thread that tells
  // the debugger about them, since the input thread itself does not.
  [[nodiscard]] std::vector<HookReinstallNote> NewReinstallNotes(std::uint64_t& seen) const;

  // What the thread and its owner share (input_thread.cpp).
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  ThreadBody body_;
};

}  // namespace vantrel
