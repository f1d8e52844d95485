#include "shell/application.hpp"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/event_bridge.hpp"
#include "capture/event_path.hpp"
#include "capture/device_table.hpp"
#include "capture/frame_pacer.hpp"
#include "capture/input_thread.hpp"
#include "capture/raw_input_thread.hpp"
#include "capture/render_objects.hpp"
#include "common/process_end_windows.hpp"
#include "capture/stand_still_probe.hpp"
#include "common/wide_text.hpp"
#include "server/listen_address.hpp"
#include "server/server_control.hpp"
#include "server/server_thread.hpp"
#include "common/wide_text.hpp"
#include "server/server_counters.hpp"
#include "shell/admin_focus.hpp"
#include "shell/error_dialog.hpp"
#include "shell/main_window.hpp"
#include "shell/server_failure_dialog.hpp"
#include "shell/viewer_opener.hpp"

namespace vantrel {

namespace {
// Start failure: the one dialog every failed start-up and a failed message loop end with.
Unexpected<WindowsError> FailStart(const DialogCall& show_dialog, WindowsError error) {
  show_dialog({nullptr, "vantrel failed to start:\n\n" + error.DisplayForm(), L"vantrel error", DialogIcon::kError});
  return Unexpected{std::move(error)};
}

// Graphics failure: its own dialog over the main window, then the start failure.
Unexpected<WindowsError> FailGraphics(const DialogCall& show_dialog, HWND window, WindowsError error) {
  show_dialog({window,
               "Direct3D initialization failed:\n\n" + error.DisplayForm() + "\n\nThe application cannot continue.",
               L"Graphics Initialization Error", DialogIcon::kError});
  return FailStart(show_dialog, std::move(error));
}

constexpr std::chrono::milliseconds kServerStopLimit{1000};
constexpr wchar_t kRecordingErrorTitle[] = L"Recording Error";

// The input thread's notes for /status.json, once it has started.
struct ReinstallFeed {
  std::mutex mutex;
  std::function<std::vector<HookReinstallNote>()> notes;

  std::vector<HookReinstall> Read() {
    std::lock_guard lock(mutex);
    std::vector<HookReinstall> reinstalls;
    if (!notes) return reinstalls;
    for (const HookReinstallNote& note : notes()) {
      reinstalls.push_back(HookReinstall{note.at_unix_ms, note.at_stream_nanos, note.silent_ms});
    }
    return reinstalls;
  }
};
// The input thread only has to take its quit message and remove the hook; it runs at
// time-critical priority, so the limit is for a hook call stuck in the system.
constexpr std::chrono::milliseconds kInputStopLimit{2000};
// The render thread leaves a frame after the window has gone, a few milliseconds normally; the
// limit is only for a driver that never returns, and is generous so that a machine under load
// (a thread that waits long for a CPU) still ends the careful way.
constexpr std::chrono::milliseconds kRenderStopLimit{5000};

// What start-up has set going, taken down in one order on every way out.
class RunningParts {
 public:
  RunningParts(Capture& capture, const WindowsCalls& calls) : capture_(capture), calls_(calls) {}
  RunningParts(const RunningParts&) = delete;
  RunningParts& operator=(const RunningParts&) = delete;
  ~RunningParts() { End(); }

  void StartThread(ThreadBody body) const {
    // Without its server or render thread the program cannot do its work; there is nothing to
    // show that would help, so the process stops here.
    if (!calls_.start_thread(std::move(body))) EndProcessNow(kThreadStartFailureStatus);
  }

  // Starts the probe of the computer standing still, on the path just opened; without its thread
  // there are no notes, which is all the probe adds.
  void StartStandStillProbe() {
    auto log = std::make_shared<StandStillLog>();
    if (vantrel::StartStandStillProbe(capture_.events, log, calls_.start_thread)) stand_stills_ = std::move(log);
  }

  void StartServer(EventReceiver events, ServerSettings settings) {
    // The server's failures are shown from its own thread; the main thread only ends it, at
    // the very end.
    settings.control = server_;
    if (auto endpoint = ParseListenAddress(settings.listen_address)) configured_port_ = endpoint->port();
    settings.live_routes.push_back({"/devices.json", [devices = devices_](std::string_view) {
                                      return http::LiveAnswer{"application/json; charset=utf-8",
                                                              DevicesJson(devices->Devices())};
                                    }});
    if (!settings.status.raw_input) {
      settings.status.raw_input = [on = raw_input_status_] { return on->load(std::memory_order_relaxed); };
    }
    if (!settings.report_failure) {
      settings.report_failure = [show_dialog = calls_.show_dialog](const ServerFailure& failure) {
        show_dialog(ServerFailureDialog(failure));
      };
    }
    settings.status.hook_reinstalls = [feed = reinstalls_] { return feed->Read(); };
    if (stand_stills_) settings.status.stand_stills = [log = stand_stills_] { return log->Last(); };
    // Without its thread the answer stays false.
    (void)admin_focus_.Start(calls_.start_thread);
    settings.status.admin_focus = [state = admin_focus_.state()] { return state->elevated.load(); };
    StartThread([events = std::move(events), settings = std::move(settings)]() mutable {
      ServerThreadBody(std::make_unique<EventBridge>(std::move(events)), std::move(settings));
    });
  }

  // Starts the input thread and waits until it has installed the mouse hook: the install's
  // failure is the start's.
  [[nodiscard]] Expected<void, WindowsError> StartInputThread(HINSTANCE module) {
    input_.emplace(capture_, module, InputThreadCalls{calls_.set_windows_hook, calls_.get_cursor_pos});
    StartThread(input_->TakeBody());
    {
      std::lock_guard lock(reinstalls_->mutex);
      reinstalls_->notes = input_->ReinstallNotesReader();
    }
    return input_->WaitUntilHooked();
  }

  // Starts the Raw Input thread, registered from the start when `on`. Raw Input is an addition:
  // a thread or registration that fails leaves the hook and the frames running, and says so
  // in the debugger's output.
  void StartRawInputThread(HINSTANCE module, bool on) {
    raw_input_on_ = on;
    raw_input_status_->store(on, std::memory_order_relaxed);
    raw_input_.emplace(capture_, devices_, module, on);
    StartThread(raw_input_->TakeBody());
    if (auto ready = raw_input_->WaitUntilReady(); !ready) {
      const std::string note = "vantrel: Raw Input is not available: " + ready.error().DebugForm() + "\n";
      OutputDebugStringW(ToWideNul(note).data());
    }
  }

  void SwitchRawInput(bool on) {
    raw_input_on_ = on;
    raw_input_status_->store(on, std::memory_order_relaxed);
    if (raw_input_) raw_input_->Switch(on);
  }

  // Tells the debugger of the hook's reinstalls since the last time, from the main thread: the
  // input thread only notes them (OutputDebugStringW can wait for seconds under a debugger).
  void TellReinstalls() {
    if (!input_) return;
    const std::vector<HookReinstallNote> notes = input_->NewReinstallNotes(reinstalls_told_);
    for (std::size_t i = 0; i < notes.size(); ++i) {
      // The count of reinstalls as of that note.
      const std::uint64_t count = reinstalls_told_ - notes.size() + 1 + i;
      const std::wstring line =
          L"vantrel: Windows dropped the mouse hook; installed again (" + std::to_wstring(count) + L")\n";
      OutputDebugStringW(line.c_str());
    }
  }

  // Opens the served page once the server listens, on a thread of its own: the wait, and
  // ShellExecuteExW with the shell extensions it may load, never hold up the message loop. From the
  // menu it opens the configured port even when this server never listened (another instance may
  // have the port); asked on the command line, only this one's. Its failure dialog is owned by the
  // main window as it is when the dialog goes up (none before it is made or once it is gone).
  void OpenViewerWhenListening(bool from_menu) const {
    const std::string fallback = ViewerAddress(configured_port_);
    const bool started = calls_.start_thread([server = server_, fallback, from_menu, open = calls_.open_address,
                                              show_dialog = calls_.show_dialog, owner = dialog_owner_] {
      const auto port = server->WaitUntilListening();
      if (!port && !from_menu) return;
      const std::string address = port ? ViewerAddress(*port) : fallback;
      if (auto failed = OpenViewer(address, open)) show_dialog(ViewerNotOpenedDialog(address, *failed, owner->load()));
    });
    if (!started) {
      calls_.show_dialog(ViewerNotOpenedDialog(fallback, "no thread could be started to open it", window_.get()));
    }
  }

  // Records every record from now on to `path`; before the server runs, from its first record.
  // A file that cannot be made or is there and not to be replaced, and a recording that fails
  // later (from its writer's thread), end in the "Recording Error" dialog; the stream goes on
  // either way.
  void StartRecording(const std::filesystem::path& path, ExistingFile existing) const {
    RecordingOptions options;
    options.stand_stills = stand_stills_;
    auto started = server_->StartRecording(
        path, existing,
        [show_dialog = calls_.show_dialog](const std::string& text) {
          show_dialog({nullptr, text, kRecordingErrorTitle, DialogIcon::kError});
        },
        std::move(options));
    if (!started) calls_.show_dialog({window_.get(), started.error(), kRecordingErrorTitle, DialogIcon::kError});
  }

  void RecordToFile() const {
    const std::optional<std::wstring> path = calls_.choose_recording_path(window_.get());
    if (!path) return;
    // The dialog has asked whether to replace a file that is there.
    StartRecording(std::filesystem::path(*path), ExistingFile::kReplace);
  }

  [[nodiscard]] std::optional<std::chrono::seconds> RecordingTime() const {
    const std::optional<RecordingStatus> recording = server_->RecordingNow();
    if (!recording) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::milliseconds(std::max<std::int64_t>(0, UnixMillisNow() - recording->since_unix_ms)));
  }

  [[nodiscard]] const MainWindowCommands* commands() const noexcept { return &commands_; }

  void TakeWindow(UniqueWindow window) {
    window_ = std::move(window);
    dialog_owner_->store(window_.get());
  }
  [[nodiscard]] HWND window() const noexcept { return window_.get(); }

  void StartRenderThread(FrameTargetSource source) {
    std::promise<void> ended;
    render_ended_ = ended.get_future();
    StartThread([window = window_.get(), &capture = capture_, source = std::move(source),
                 ended = std::move(ended)]() mutable {
      FramePacer(window, capture.render_state, capture.events, source);
      // Set once the render thread has left its loop, which it does by itself a frame after
      // the window is gone.
      ended.set_value();
    });
  }

  // The clients' connections are closed here, by the server, rather than left to the end of the
  // process: under Wine a connection with a read still pending when the process ends can stay
  // open. Nothing is written first, as when the process ends.
  void StopServer() { server_->Stop(); }

 private:
  void End() {
    StopServer();
    // What was fanned out to the recording is written before the process ends.
    server_->StopRecording();
    // The input thread removes the hook as it leaves. One that does not leave in time is left
    // to the process exit, which removes the hook too.
    if (input_) (void)input_->Stop(kInputStopLimit);
    if (raw_input_) (void)raw_input_->Stop(kInputStopLimit);
    // Destroying the window (if the user has not) lets the render thread finish its frame and
    // leave. Once it has left, the Direct3D objects are released here, which lets the driver
    // finish its queued work and end its own threads in order: left to
    // the process exit, that work could still be running when the process ends, and under Wine
    // the graphics driver's clean-up then crashed now and then or stalled until the process was
    // killed, its exit status lost.
    dialog_owner_->store(nullptr);
    window_.reset();
    if (render_ended_ && render_ended_->wait_for(kRenderStopLimit) == std::future_status::ready) {
      (void)capture_.render_state.Take();
    }
    // A server that does not end within the limit is left to the process exit.
    (void)server_->WaitUntilEnded(kServerStopLimit);
  }

  Capture& capture_;
  const WindowsCalls& calls_;
  std::shared_ptr<ServerControl> server_ = std::make_shared<ServerControl>();
  std::shared_ptr<ReinstallFeed> reinstalls_ = std::make_shared<ReinstallFeed>();
  std::shared_ptr<StandStillLog> stand_stills_;  // none while the probe is off
  AdminFocusWatch admin_focus_;
  std::optional<InputThread> input_;
  // The main thread's: the reinstall notes told to the debugger so far.
  std::uint64_t reinstalls_told_ = 0;
  // Shared with the server's /devices.json, which may still answer while the parts go.
  std::shared_ptr<DeviceTable> devices_ = std::make_shared<DeviceTable>();
  std::optional<RawInputThread> raw_input_;
  bool raw_input_on_ = false;  // the main thread's view, for the menu's check mark
  // The same for /status.json, which the server may still answer while the parts go.
  std::shared_ptr<std::atomic<bool>> raw_input_status_ = std::make_shared<std::atomic<bool>>(false);
  std::uint16_t configured_port_ = 0;
  // Declared before the window, which calls it, so that it outlives the window.
  const MainWindowCommands commands_{[this] { OpenViewerWhenListening(true); },
                                     [this] { RecordToFile(); },
                                     [this] { server_->StopRecording(); },
                                     [this] { return RecordingTime(); },
                                     [this](bool on) { SwitchRawInput(on); },
                                     [this] { return raw_input_on_; },
                                     [this] { TellReinstalls(); }};
  UniqueWindow window_;
  // The main window while it exists, for the dialogs of threads that may outlive these parts.
  std::shared_ptr<std::atomic<HWND>> dialog_owner_ = std::make_shared<std::atomic<HWND>>(nullptr);
  std::optional<std::future<void>> render_ended_;
};

Expected<void, WindowsError> StartAndRun(RunningParts& parts, ProgramOptions options, Capture& capture,
                                         const WindowsCalls& calls) {
  AddHandOffStatus(options.server.status, capture.events);
  EventReceiver events = capture.events.Open();
  if (options.stall_probe) parts.StartStandStillProbe();
  if (!options.record.empty()) {
    parts.StartRecording(options.record, options.overwrite ? ExistingFile::kReplace : ExistingFile::kRefuse);
  }
  parts.StartServer(std::move(events), std::move(options.server));

  HINSTANCE module = GetModuleHandleW(nullptr);
  if (module == nullptr) return FailStart(calls.show_dialog, WindowsErrorFromLastError());

  // Before the window, whose menu shows whether it is on.
  parts.StartRawInputThread(module, options.raw_input);
  auto window = CreateMainWindow(module, calls.show_dialog, parts.commands());
  if (!window) return FailStart(calls.show_dialog, std::move(window).error());
  parts.TakeWindow(std::move(*window));
  // Once the window is there, so that a failure's dialog has its owner.
  if (options.open_viewer) parts.OpenViewerWhenListening(false);
  // The run ends as if closed once its time is up; without the timer it runs until closed.
  if (options.seconds) {
    (void)SetTimer(parts.window(), kEndTimer, static_cast<UINT>(options.seconds->count() * 1000), nullptr);
  }

  // For every thread of the desktop; Windows calls it on the input thread, which does nothing else.
  if (auto hooked = parts.StartInputThread(module); !hooked) {
    return FailStart(calls.show_dialog, std::move(hooked).error());
  }

  // A failure leaves the rectangle zero, and DXGI then takes the size from the window.
  RECT client{};
  (void)GetClientRect(parts.window(), &client);
  const auto width = static_cast<UINT>(client.right - client.left);
  const auto height = static_cast<UINT>(client.bottom - client.top);
  auto render = CreateRenderObjects(parts.window(), width, height, calls.create_device_and_swap_chain);
  if (!render) return FailGraphics(calls.show_dialog, parts.window(), std::move(render).error());
  capture.render_state.Store(MakeDirect3DFrameTarget(std::move(*render)));

  // After a lost device the render thread makes the objects anew, as start-up made them.
  FrameTargetSource source;
  source.make = [window = parts.window(), width, height,
                 create = calls.create_device_and_swap_chain]() -> std::unique_ptr<FrameTarget> {
    auto objects = CreateRenderObjects(window, width, height, create);
    if (!objects) return nullptr;
    return MakeDirect3DFrameTarget(std::move(*objects));
  };
  parts.StartRenderThread(std::move(source));

  auto loop = RunMessageLoop(parts.window(), calls.get_message, calls.show_dialog);
  parts.StopServer();
  if (!loop) return FailStart(calls.show_dialog, std::move(loop).error());
  return {};
}
}  // namespace

Expected<void, WindowsError> RunApplication(ProgramOptions options, Capture& capture, const WindowsCalls& calls) {
  RunningParts parts(capture, calls);
  return StartAndRun(parts, std::move(options), capture, calls);
}

}  // namespace vantrel
