#include "capture/raw_input_thread.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "capture/capture_thread_setup.hpp"
#include "capture/device_namer.hpp"
#include "capture/raw_device_info.hpp"
#include "common/windows_handles.hpp"

namespace vantrel {

namespace {

constexpr wchar_t kRawInputWindowClass[] = L"vantrel raw input";
// A thread message (no window): wParam 1 registers the mouse, 0 unregisters it.
constexpr UINT kSwitchMessage = WM_APP + 1;
constexpr USHORT kGenericDesktopPage = 0x01;
constexpr USHORT kMouseUsage = 0x02;
// Room for a few hundred mouse reports per GetRawInputBuffer call; a longer burst takes more calls.
constexpr std::size_t kReportBufferBytes = 16 * 1024;

// NEXTRAWINPUTBLOCK, spelt out: a 64-bit process's blocks each start on an 8-byte (QWORD)
// boundary; MinGW's macro names a QWORD type its headers do not define.
const RAWINPUT* NextBlock(const RAWINPUT* input) noexcept {
  constexpr std::uintptr_t kAlign = sizeof(std::uint64_t);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(input) + input->header.dwSize;
  return reinterpret_cast<const RAWINPUT*>((end + kAlign - 1) & ~(kAlign - 1));
}

RawMouseRecordFields FieldsOf(const RAWMOUSE& mouse, std::uint16_t device) noexcept {
  RawMouseRecordFields fields;
  fields.device = device;
  fields.flags = mouse.usFlags;
  fields.last_x = mouse.lLastX;
  fields.last_y = mouse.lLastY;
  fields.button_flags = mouse.usButtonFlags;
  fields.button_data = static_cast<std::int16_t>(mouse.usButtonData);
  fields.extra_information = mouse.ulExtraInformation;
  return fields;
}

// Forgets a removed device's handle, so that Windows may give the value out again to another one.
// In the window procedure, which sees the notice whether Windows posts or sends it.
LRESULT CALLBACK RawInputWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INPUT_DEVICE_CHANGE && wparam == GIDC_REMOVAL) {
    if (auto* devices = reinterpret_cast<DeviceTable*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      devices->Forget(static_cast<DeviceTable::Handle>(lparam));
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// What the thread and its owner share; the thread's own part ends with it.
struct RawInputThread::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
  bool ended = false;
  DWORD thread_id = 0;
  std::optional<WindowsError> failure;

  void Ready(DWORD id, std::optional<WindowsError> error) {
    std::lock_guard lock(mutex);
    ready = true;
    thread_id = id;
    if (error) failure = std::move(error);
    changed.notify_all();
  }
  void Ended(std::optional<WindowsError> error) {
    std::lock_guard lock(mutex);
    ended = true;
    if (error && !failure) failure = std::move(error);
    changed.notify_all();
  }
};

namespace {

// A thread body that says it has ended whichever way it goes, run or not.
class RawInputRun {
 public:
  RawInputRun(std::shared_ptr<RawInputThread::Shared> shared, Capture& capture, std::shared_ptr<DeviceTable> devices,
              DeviceNamer::Describe describe, HINSTANCE module, bool start_on)
      : shared_(std::move(shared)), capture_(&capture), devices_(std::move(devices)), describe_(std::move(describe)),
        module_(module), start_on_(start_on) {}
  RawInputRun(RawInputRun&& other) noexcept = default;
  RawInputRun& operator=(RawInputRun&&) = delete;
  ~RawInputRun() {
    if (shared_) shared_->Ended(std::move(failure_));
  }

  void operator()() {
    PrepareCaptureThread();
    // Devices are named on the namer's thread, ended with this one.
    DeviceNamer namer(devices_, describe_);
    namer_ = &namer;
    // Made once: the thread allocates nothing per report. QWORD-aligned, as the blocks in it are.
    reports_.assign(kReportBufferBytes / sizeof(std::uint64_t), 0);

    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &RawInputWindowProcedure;
    window_class.hInstance = module_;
    window_class.lpszClassName = kRawInputWindowClass;
    (void)RegisterClassW(&window_class);
    window_ = UniqueWindow(CreateWindowExW(0, kRawInputWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                           module_, nullptr));
    if (!window_) {
      failure_ = WindowsErrorFromLastError();
      return;
    }
    (void)SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(devices_.get()));
    std::optional<WindowsError> registered;
    if (start_on_) registered = Switch(true);
    shared_->Ready(GetCurrentThreadId(), std::move(registered));

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.hwnd == nullptr && message.message == kSwitchMessage) {
        (void)Switch(message.wParam != 0);
        continue;
      }
      if (message.message == WM_INPUT) {
        ReadMessage(reinterpret_cast<HRAWINPUT>(message.lParam));
        ReadQueued();
      }
      // For WM_INPUT, DefWindowProcW frees what the message held.
      (void)DispatchMessageW(&message);
    }
    (void)Switch(false);
    namer_ = nullptr;
  }

 private:
  // Registers the mouse for the window, or removes the registration. The error, if any.
  std::optional<WindowsError> Switch(bool on) {
    if (on == on_) return std::nullopt;
    RAWINPUTDEVICE device{};
    device.usUsagePage = kGenericDesktopPage;
    device.usUsage = kMouseUsage;
    // With RIDEV_INPUTSINK Windows needs the target window named; RIDEV_REMOVE needs it absent.
    device.dwFlags = on ? (RIDEV_INPUTSINK | RIDEV_DEVNOTIFY) : RIDEV_REMOVE;
    device.hwndTarget = on ? window_.get() : nullptr;
    if (!RegisterRawInputDevices(&device, 1, sizeof device)) return WindowsErrorFromLastError();
    on_ = on;
    return std::nullopt;
  }

  void Emit(const RAWINPUT& input) {
    if (input.header.dwType != RIM_TYPEMOUSE) return;
    // The number comes from the handle alone; a new handle's name is the namer's to find.
    const DeviceTable::Numbered device = devices_->Number(reinterpret_cast<DeviceTable::Handle>(input.header.hDevice));
    if (device.fresh) namer_->Wake();
    const RawMousePayload payload = BuildRawMousePayload(FieldsOf(input.data.mouse, device.number));
    (void)capture_->events.raw_mouse.Emit(payload);
  }

  // The report the message is for.
  void ReadMessage(HRAWINPUT handle) {
    auto* input = reinterpret_cast<RAWINPUT*>(reports_.data());
    UINT size = static_cast<UINT>(reports_.size() * sizeof(std::uint64_t));
    const UINT copied = GetRawInputData(handle, RID_INPUT, input, &size, sizeof(RAWINPUTHEADER));
    if (copied == static_cast<UINT>(-1) || copied < sizeof(RAWINPUTHEADER)) return;
    Emit(*input);
  }

  // Every report queued behind it, in order, a buffer at a time: at high report rates this
  // takes a burst in a few calls instead of one message each.
  void ReadQueued() {
    for (;;) {
      auto* first = reinterpret_cast<RAWINPUT*>(reports_.data());
      UINT size = static_cast<UINT>(reports_.size() * sizeof(std::uint64_t));
      const UINT count = GetRawInputBuffer(first, &size, sizeof(RAWINPUTHEADER));
      if (count == 0 || count == static_cast<UINT>(-1)) return;
      const RAWINPUT* input = first;
      for (UINT i = 0; i < count; ++i) {
        Emit(*input);
        input = NextBlock(input);
      }
    }
  }

  std::shared_ptr<RawInputThread::Shared> shared_;
  Capture* capture_;
  std::shared_ptr<DeviceTable> devices_;
  DeviceNamer::Describe describe_;
  DeviceNamer* namer_ = nullptr;  // while the thread runs
  HINSTANCE module_;
  bool start_on_;
  bool on_ = false;
  UniqueWindow window_;
  std::vector<std::uint64_t> reports_;
  std::optional<WindowsError> failure_;
};

}  // namespace

RawInputThread::RawInputThread(Capture& capture, std::shared_ptr<DeviceTable> devices, HINSTANCE module,
                               bool start_on, DeviceNamer::Describe describe)
    : shared_(std::make_shared<Shared>()),
      body_(RawInputRun(shared_, capture, std::move(devices), std::move(describe), module, start_on)) {}

RawInputThread::~RawInputThread() = default;

ThreadBody RawInputThread::TakeBody() { return std::move(body_); }

Expected<void, WindowsError> RawInputThread::WaitUntilReady() {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return shared_->ready || shared_->ended; });
  if (!shared_->failure && shared_->ready) return {};
  return Unexpected{shared_->failure.value_or(WindowsError(E_ABORT))};
}

void RawInputThread::Switch(bool on) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->ready && !shared_->ended) (void)PostThreadMessageW(shared_->thread_id, kSwitchMessage, on ? 1 : 0, 0);
}

bool RawInputThread::Stop(std::chrono::milliseconds limit) {
  std::unique_lock lock(shared_->mutex);
  if (shared_->ready && !shared_->ended) (void)PostThreadMessageW(shared_->thread_id, WM_QUIT, 0, 0);
  return shared_->changed.wait_for(lock, limit, [&] { return shared_->ended; });
}

RawDeviceInfo DescribeRawInputHandle(DeviceTable::Handle handle) {
  return DescribeRawInputDevice(reinterpret_cast<HANDLE>(handle));
}

}  // namespace vantrel
