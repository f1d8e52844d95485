#include "capture/input_thread.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "capture/capture_thread_setup.hpp"
#include "capture/hook_watchdog.hpp"
#include "common/windows_handles.hpp"

namespace vantrel {

// What the thread and its owner share; the thread's own part ends with it.
struct InputThread::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool hooked = false;
  bool ended = false;
  DWORD thread_id = 0;
  std::optional<WindowsError> failure;
  std::atomic<std::uint32_t> reinstalls{0};
  std::atomic<std::uint32_t> look_failures{0};
  // Written by the thread without a lock; the debugger's line is another thread's.
  ReinstallLog notes;

  void Hooked(DWORD id) {
    std::lock_guard lock(mutex);
    hooked = true;
    thread_id = id;
    changed.notify_all();
  }
  void Ended(std::optional<WindowsError> error) {
    std::lock_guard lock(mutex);
    ended = true;
    if (error) failure = std::move(error);
    changed.notify_all();
  }
};

namespace {

// A thread body that says it has ended whichever way it goes, run or not.
class InputThreadRun {
 public:
  InputThreadRun(std::shared_ptr<InputThread::Shared> shared, Capture& capture, HINSTANCE module,
                 InputThreadCalls calls)
      : shared_(std::move(shared)), capture_(&capture), module_(module), calls_(calls) {}
  InputThreadRun(InputThreadRun&& other) noexcept = default;
  InputThreadRun& operator=(InputThreadRun&&) = delete;
  ~InputThreadRun() {
    if (shared_) shared_->Ended(std::move(failure_));
  }

  void operator()() {
    PrepareCaptureThread();
    MSG message{};
    if (auto hooked = InstallMouseHook(*capture_, module_, calls_.set_hook); !hooked) {
      failure_ = std::move(hooked).error();
      return;
    }
    shared_->Hooked(GetCurrentThreadId());
    // Without a timer the hook still runs, unwatched.
    const UniqueThreadTimer timer(SetTimer(nullptr, 0, static_cast<UINT>(kHookLookPeriod.count()), nullptr));
    HookWatchdog watchdog;
    // The hook runs inside GetMessageW; a posted WM_QUIT ends the loop (and so does an error,
    // which only bad arguments cause).
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.message == WM_TIMER && message.hwnd == nullptr && timer && message.wParam == timer.get()) {
        LookWithoutThrowing(watchdog);
        continue;
      }
      (void)DispatchMessageW(&message);
    }
    RemoveMouseHook();
  }

 private:
  // The look runs between GetMessageW calls, inside the thread's own loop; still, nothing may
  // end the thread that keeps the hook: a failure (a text that could not be made) is counted.
  void LookWithoutThrowing(HookWatchdog& watchdog) noexcept {
    try {
      Look(watchdog);
    } catch (...) {
      shared_->look_failures.fetch_add(1, std::memory_order_relaxed);
    }
  }

  void Look(HookWatchdog& watchdog) {
    POINT cursor{};
    // No cursor to see (the input is on another desktop): nothing to judge by.
    if (!calls_.get_cursor(&cursor)) return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    if (!watchdog.Look(now, ScreenPoint{cursor.x, cursor.y}, capture_->events.mouse.LastStampNanos())) return;
    // The old handle first: were the hook still there after all, two would record each event.
    RemoveMouseHook();
    // A failed install is tried again after the next unanswered move.
    if (!InstallMouseHook(*capture_, module_, calls_.set_hook)) return;
    // No string, lock or debugger output here: with a debugger attached OutputDebugStringW can
    // wait for seconds, and Windows would drop the hook again. The note is told from another
    // thread (InputThread::NewReinstallNotes).
    shared_->notes.Note(ReinstallNote());
    shared_->reinstalls.fetch_add(1);
  }

  // Now, on both clocks, and how long the hook had been silent.
  HookReinstallNote ReinstallNote() const {
    HookReinstallNote note;
    note.at_unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    note.at_stream_nanos = capture_->events.NanosNow();
    const std::uint64_t last = capture_->events.mouse.LastStampNanos();
    note.silent_ms = static_cast<std::int64_t>((note.at_stream_nanos - std::min(last, note.at_stream_nanos)) / 1'000'000);
    return note;
  }

  std::shared_ptr<InputThread::Shared> shared_;
  Capture* capture_;
  HINSTANCE module_;
  InputThreadCalls calls_;
  std::optional<WindowsError> failure_;
};

}  // namespace

InputThread::InputThread(Capture& capture, HINSTANCE module, InputThreadCalls calls)
    : shared_(std::make_shared<Shared>()), body_(InputThreadRun(shared_, capture, module, calls)) {}

InputThread::~InputThread() = default;

ThreadBody InputThread::TakeBody() { return std::move(body_); }

Expected<void, WindowsError> InputThread::WaitUntilHooked() {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return shared_->hooked || shared_->ended; });
  if (shared_->hooked) return {};
  // Only a body that never ran ends with no error of its own.
  return Unexpected{shared_->failure.value_or(WindowsError(E_ABORT))};
}

bool InputThread::Stop(std::chrono::milliseconds limit) {
  std::unique_lock lock(shared_->mutex);
  if (shared_->hooked && !shared_->ended) (void)PostThreadMessageW(shared_->thread_id, WM_QUIT, 0, 0);
  return shared_->changed.wait_for(lock, limit, [&] { return shared_->ended; });
}

std::uint32_t InputThread::Reinstalls() const noexcept { return shared_->reinstalls.load(); }

std::uint32_t InputThread::LookFailures() const noexcept { return shared_->look_failures.load(); }
std::vector<HookReinstallNote> InputThread::ReinstallNotes() const { return ReinstallNotesReader()(); }

std::function<std::vector<HookReinstallNote>()> InputThread::ReinstallNotesReader() const {
  return [shared = shared_] { return shared->notes.Notes(); };
}

std::vector<HookReinstallNote> InputThread::NewReinstallNotes(std::uint64_t& seen) const {
  return shared_->notes.NotesSince(seen);
}

}  // namespace vantrel
