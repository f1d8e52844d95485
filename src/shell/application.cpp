#include "shell/application.hpp"

#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "capture/event_channel.hpp"
#include "capture/event_clock.hpp"
#include "capture/event_emitter.hpp"
#include "capture/frame_pacer.hpp"
#include "capture/mouse_hook.hpp"
#include "capture/render_objects.hpp"
#include "common/detached_thread.hpp"
#include "server/server_control.hpp"
#include "server/server_thread.hpp"
#include "shell/error_dialog.hpp"
#include "shell/main_window.hpp"
#include "shell/windows_calls.hpp"

namespace vantrel {

namespace {
// Start failure: the one dialog every failed start-up and a failed message loop end with.
Unexpected<WindowsError> FailStart(WindowsError error) {
  ShowErrorDialog(nullptr, "vantrel failed to start:\n\n" + error.DisplayForm(), L"vantrel error",
                  DialogIcon::kError);
  return Unexpected{std::move(error)};
}

// Graphics failure: its own dialog over the main window, then the start failure.
Unexpected<WindowsError> FailGraphics(HWND window, WindowsError error) {
  ShowErrorDialog(window,
                  "Direct3D initialization failed:\n\n" + error.DisplayForm() + "\n\nThe application cannot continue.",
                  L"Graphics Initialization Error", DialogIcon::kError);
  return FailStart(std::move(error));
}

constexpr std::chrono::milliseconds kServerStopLimit{1000};
constexpr std::chrono::milliseconds kRenderStopLimit{1000};

void StartThreadOrStop(std::function<void()> body) {
  // Without its server or render thread the program cannot do its work; there is nothing to
  // show that would help, so the process stops here.
  if (!StartDetachedThread(std::move(body))) ExitProcess(kThreadStartFailureStatus);
}
}  // namespace

Expected<void, WindowsError> RunApplication(ServerSettings settings) {
  auto [sender, receiver] = MakeEventChannel();
  EventSink.Store(std::move(sender));
  const MonotonicInstant start = MonotonicClock::now();
  StartInstant.Store(start);

  // The server reports its own failures; the main thread only ends it, at the very end. The
  // receiving end is handed over through a shared cell because a thread body must be copyable.
  auto server = std::make_shared<ServerControl>();
  settings.control = server;
  auto server_input =
      std::make_shared<std::pair<EventReceiver, ServerSettings>>(std::move(receiver), std::move(settings));
  StartThreadOrStop([server_input] {
    ServerThreadBody(std::move(server_input->first), std::move(server_input->second));
  });

  HINSTANCE module = GetModuleHandleW(nullptr);
  if (module == nullptr) return FailStart(WindowsErrorFromLastError());

  auto window = CreateMainWindow(module);
  if (!window) return FailStart(std::move(window).error());

  // For every thread of the desktop; Windows calls it on this thread while it waits for messages.
  HHOOK hook = ActiveWindowsCalls().set_windows_hook(WH_MOUSE_LL, &MouseHookProc, module, 0);
  if (hook == nullptr || hook == reinterpret_cast<HHOOK>(INVALID_HANDLE_VALUE)) {
    return FailStart(WindowsErrorFromLastError());
  }
  MouseHookHandle = hook;

  // A failure leaves the rectangle zero, and DXGI then takes the size from the window.
  RECT client{};
  (void)GetClientRect(*window, &client);
  // This body keeps its own device reference until the message loop ends; the other three
  // objects live in RenderState for the rest of the process.
  Microsoft::WRL::ComPtr<ID3D11Device> device;
  {
    auto render = CreateRenderObjects(*window, static_cast<UINT>(client.right - client.left),
                                      static_cast<UINT>(client.bottom - client.top));
    if (!render) return FailGraphics(*window, std::move(render).error());
    device = std::move(render->device);
    RenderState.Store(RenderBundle{std::move(render->context), std::move(render->render_target_view),
                                   std::move(render->swap_chain)});
  }

  // Set once the render thread has left its loop, which it does by itself a frame after the
  // window is gone.
  auto render_ended = std::make_shared<std::promise<void>>();
  auto render_done = render_ended->get_future();
  StartThreadOrStop([target = *window, render_ended] {
    FramePacer(target);
    render_ended->set_value();
  });

  auto loop = RunMessageLoop(*window);
  device.Reset();
  // The clients' connections are closed here, by the server, rather than left to the end of the
  // process: under Wine a connection with a read still pending when the process ends can stay
  // open. Nothing is written first, as when the process ends; a server that does not end within
  // the limit is left to the process exit.
  server->Stop();
  // A window that is gone has the render thread finish its frame and leave. Once it has left, the
  // Direct3D objects are released here, which lets the driver finish its queued work and end its
  // own threads in order: left to the process exit, that work could still be running when the
  // process ends, and under Wine the graphics driver's clean-up then crashed now and then or
  // stalled until the process was killed, its exit status lost.
  if (!IsWindow(*window) && render_done.wait_for(kRenderStopLimit) == std::future_status::ready) {
    (void)RenderState.Take();
  }
  (void)server->WaitUntilEnded(kServerStopLimit);
  if (!loop) return FailStart(std::move(loop).error());
  return {};
}

}  // namespace vantrel
