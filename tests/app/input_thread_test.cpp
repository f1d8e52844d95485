#include "capture/input_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "app/windows_test_support.hpp"
#include "capture/capture.hpp"
#include "capture/event_path.hpp"
#include "common/byte_order.hpp"
#include "capture/hook_watchdog.hpp"
#include "common/detached_thread.hpp"

namespace vantrel {
namespace {

std::atomic<int> cursor_looks{0};
std::atomic<int> hook_installs{0};
std::atomic<LONG> cursor_x{0};

// A cursor that moves at every look until the hook has been installed again, then stays.
BOOL WINAPI CursorMovingUntilReinstalled(LPPOINT point) {
  ++cursor_looks;
  if (hook_installs < 2) ++cursor_x;
  *point = POINT{cursor_x, 0};
  return TRUE;
}

BOOL WINAPI StillCursor(LPPOINT point) {
  ++cursor_looks;
  *point = POINT{0, 0};
  return TRUE;
}

// Counts the installs; the hook is handed only this process's own input.
HHOOK WINAPI CountedSetHook(int id, HOOKPROC procedure, HINSTANCE module, DWORD thread) {
  ++hook_installs;
  return testing_support::SetOwnInputHook(id, procedure, module, thread);
}

template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The thread's real hook hears no input here (handed only this process's own, none until the
// end), so a cursor that moves is one the hook missed:
// the watchdog installs the hook again and counts it, and no more once the cursor stays; with
// a still cursor it leaves the hook alone. The hook it then holds, installed again or not, hears
// injected input. Asked to stop, the thread removes the hook it holds and ends.
TEST(InputThreadTest, ACursorMoveTheHookMissedInstallsItAgainOnce) {
  struct Case {
    const char* name;
    CursorCall cursor;
    std::uint32_t reinstalls;
  };
  for (const Case c : {Case{"moving", &CursorMovingUntilReinstalled, 1}, Case{"still", &StillCursor, 0}}) {
    SCOPED_TRACE(c.name);
    cursor_looks = 0;
    cursor_x = 0;
    hook_installs = 0;
    Capture capture;
    // Open, so that records are sent somewhere and the stream's clock runs.
    EventReceiver receiver = capture.events.Open();
    const auto started = std::chrono::system_clock::now();
    InputThread input(capture, GetModuleHandleW(nullptr), {&CountedSetHook, c.cursor});
    ASSERT_TRUE(StartDetachedThread(input.TakeBody()));
    ASSERT_TRUE(input.WaitUntilHooked());

    if (c.reinstalls > 0) {
      ASSERT_TRUE(WaitFor([&] { return input.Reinstalls() == c.reinstalls; }));
    }
    // Eight more looks, at least 1.75 s: time for the silence limit to pass again.
    const int looks = cursor_looks;
    ASSERT_TRUE(WaitFor([&] { return cursor_looks >= looks + 8; }));
    EXPECT_EQ(input.Reinstalls(), c.reinstalls);
    EXPECT_EQ(hook_installs, 1 + static_cast<int>(c.reinstalls));
    // Each reinstall is noted: when, and after how long a silence (no record at all here, so
    // from the start, and at least the watchdog's limit).
    const std::vector<HookReinstallNote> notes = input.ReinstallNotes();
    ASSERT_EQ(notes.size(), c.reinstalls);
    for (const HookReinstallNote& note : notes) {
      EXPECT_GE(note.at_unix_ms, std::chrono::duration_cast<std::chrono::milliseconds>(started.time_since_epoch()).count());
      EXPECT_GE(note.silent_ms, kHookSilenceLimit.count());
      EXPECT_EQ(note.silent_ms, static_cast<std::int64_t>(note.at_stream_nanos / 1'000'000));
    }
    const HHOOK hook = capture.mouse_hook.get();
    ASSERT_NE(hook, nullptr);
    {
      // The path is open (above): the hook stamps the record as it records it.
      INPUT wheel{};
      wheel.type = INPUT_MOUSE;
      wheel.mi.dwFlags = MOUSEEVENTF_WHEEL;
      wheel.mi.mouseData = WHEEL_DELTA;
      wheel.mi.dwExtraInfo = testing_support::OwnInputMark(1);
      const std::uint64_t before = capture.events.mouse.LastStampNanos();
      ASSERT_EQ(SendInput(1, &wheel, sizeof wheel), 1u);
      EXPECT_TRUE(WaitFor([&] { return capture.events.mouse.LastStampNanos() != before; }));
    }

    ASSERT_TRUE(input.Stop(std::chrono::seconds(30)));
    EXPECT_FALSE(capture.mouse_hook);
    EXPECT_FALSE(UnhookWindowsHookEx(hook));  // already removed
  }
}


// The hook on its own thread, with the bridge paused (nobody takes records for at least 400 ms and
// until the hook has handled every injected move): the moves wait in the mouse ring and, once
// taken, come in order with none lost, and the watchdog never took the pause for a dropped hook.
// (The hook is handed only the input this process injects, not that of the test processes beside it.)
TEST(InputThreadTest, MovesRecordedWhileTheBridgeIsPausedArriveAfterwardsInOrder) {
  using testing_support::own_events_heard;
  constexpr std::uint32_t kMoves = 300;  // well within the ring
  Capture capture;
  EventReceiver receiver = capture.events.Open();
  own_events_heard = 0;
  InputThread input(capture, GetModuleHandleW(nullptr), {&testing_support::SetOwnInputHook});
  ASSERT_TRUE(StartDetachedThread(input.TakeBody()));
  ASSERT_TRUE(input.WaitUntilHooked());

  const auto paused_at = std::chrono::steady_clock::now();
  for (std::uint32_t n = 1; n <= kMoves; ++n) {
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = n % 2 == 0 ? 1 : -1;  // to and fro, never against the screen's edge
    move.mi.dwFlags = MOUSEEVENTF_MOVE;
    move.mi.dwExtraInfo = testing_support::OwnInputMark(n);
    ASSERT_EQ(SendInput(1, &move, sizeof move), 1u);
  }
  ASSERT_TRUE(WaitFor([&] { return own_events_heard >= static_cast<int>(kMoves); }));
  std::this_thread::sleep_until(paused_at + std::chrono::milliseconds(400));  // the pause itself
  // A frame record marks the end of what was recorded during the pause.
  ASSERT_EQ(capture.events.frames.Emit({}), EmitOutcome::kSent);

  std::vector<std::uint64_t> moves;
  for (auto record = receiver.Receive(); record && record->bytes[0] == kMouseRecordTag; record = receiver.Receive()) {
    const std::uint64_t extra = LoadBigEndian64(&record->bytes[mouse_record_offset::kExtraInfo]);
    if (testing_support::IsOwnInput(extra)) moves.push_back(extra & 0xFFFF'FFFFu);
  }
  ASSERT_EQ(moves.size(), kMoves);
  for (std::uint32_t n = 1; n <= kMoves; ++n) EXPECT_EQ(moves[n - 1], n);
  EXPECT_EQ(capture.events.mouse.Dropped(), 0u);
  EXPECT_EQ(input.Reinstalls(), 0u);
  EXPECT_EQ(capture.hook_failures.load(), 0u);
  ASSERT_TRUE(input.Stop(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace vantrel
