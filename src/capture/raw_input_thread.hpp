#pragma once

#include <windows.h>

#include <chrono>
#include <memory>

#include "capture/capture.hpp"
#include "capture/device_namer.hpp"
#include "capture/device_table.hpp"
#include "common/expected.hpp"
#include "common/thread_body.hpp"
#include "common/windows_error.hpp"

namespace vantrel {

// What Windows says about a Raw Input device handle (DescribeRawInputDevice): the namer's default.
[[nodiscard]] RawDeviceInfo DescribeRawInputHandle(DeviceTable::Handle handle);

// The thread that reads Raw Input from every mouse, device by device. It owns a message-only
// window and, while switched on, registers the mouse (usage page 1, usage 2) for it with
// RIDEV_INPUTSINK (reports also while another process has the focus) and RIDEV_DEVNOTIFY
// (removals, to forget a handle). It reads each WM_INPUT as it comes, then every report queued behind
// it, and hands each on as one RawMouseRecord through `capture`, numbering devices in `devices`
// by their handles alone and forgetting a handle when its device is removed. It never waits for
// a driver: a DeviceNamer it owns asks `describe` about each new device on a thread of its own
// (joined when this thread ends). Set up as the hook's input thread (time-critical, out of power
// throttling) and doing nothing else, but a thread of its own: reading a burst of reports never
// delays the hook's return.
// Its body goes to the caller's thread starter; `capture` must outlive the thread.
class RawInputThread {
 public:
  RawInputThread(Capture& capture, std::shared_ptr<DeviceTable> devices, HINSTANCE module, bool start_on,
                 DeviceNamer::Describe describe = &DescribeRawInputHandle);
  RawInputThread(const RawInputThread&) = delete;
  RawInputThread& operator=(const RawInputThread&) = delete;
  ~RawInputThread();

  // What the thread runs; taken once.
  [[nodiscard]] ThreadBody TakeBody();

  // Waits until the thread has its window and, when started on, has registered the mouse; the
  // error is the first that stopped it (the thread has then ended, or goes on switched off).
  [[nodiscard]] Expected<void, WindowsError> WaitUntilReady();

  // Asks the thread to register the mouse or to unregister it; it does so on its own thread, as
  // Windows requires of the window that receives the input. Returns at once.
  void Switch(bool on);

  // Asks the thread to leave (a posted WM_QUIT) and waits at most `limit`. True once it has ended.
  bool Stop(std::chrono::milliseconds limit);

  // What the thread and its owner share (raw_input_thread.cpp).
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  ThreadBody body_;
};



}  // namespace vantrel
