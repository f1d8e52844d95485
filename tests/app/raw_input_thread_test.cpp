#include "capture/raw_input_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/capture.hpp"
#include "capture/event_path.hpp"
#include "common/byte_order.hpp"
#include "common/detached_thread.hpp"
#include "common/event_record.hpp"
#include "common/windows_handles.hpp"

namespace vantrel {
namespace {

template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void InjectMoves(std::uint32_t first, std::uint32_t last) {
  for (std::uint32_t n = first; n <= last; ++n) {
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = n % 2 == 0 ? 1 : -1;  // to and fro, never against the screen's edge
    move.mi.dwFlags = MOUSEEVENTF_MOVE;
    move.mi.dwExtraInfo = n;
    ASSERT_EQ(SendInput(1, &move, sizeof move), 1u);
  }
}

// Wine hands raw input out only while some thread of the desktop is in the foreground (then to
// the foreground process, and with RIDEV_INPUTSINK to the others): a shown window of the test's.
class ForegroundWindow {
 public:
  ForegroundWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"raw input test foreground";
    (void)RegisterClassW(&window_class);
    window_ = UniqueWindow(CreateWindowExW(0, window_class.lpszClassName, L"raw input test", WS_OVERLAPPEDWINDOW, 0, 0,
                                           200, 200, nullptr, nullptr, window_class.hInstance, nullptr));
    if (!window_) return;
    (void)ShowWindow(window_.get(), SW_SHOWNORMAL);
    (void)SetForegroundWindow(window_.get());
  }
  // Pumps this thread's messages until the window is in the foreground.
  [[nodiscard]] bool WaitUntilForeground() const {
    return window_ && WaitFor([&] {
             MSG message{};
             while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) (void)DispatchMessageW(&message);
             return GetForegroundWindow() == window_.get();
           });
  }

 private:
  UniqueWindow window_;
};

// The asks about device names, held back until the test lets them through; then Windows' answer.
struct HeldNamer {
  std::atomic<bool> let_out{false};
  std::atomic<int> asks{0};
};

// Under Wine injected input comes as reports of its virtual HID mouse (handle 1; Windows itself
// gives injected input none). The reports are numbered and stamped while the ask for the device's
// name is still held back, the name lands once let through, and a removal makes the same handle
// value a new device.
TEST(RawInputThreadTest, ReportsAreNumberedBeforeTheirDeviceIsNamed) {
  constexpr std::uint32_t kMoves = 20;
  Capture capture;
  EventReceiver receiver = capture.events.Open();
  auto devices = std::make_shared<DeviceTable>();
  auto held = std::make_shared<HeldNamer>();
  RawInputThread raw(capture, devices, GetModuleHandleW(nullptr), true, [held](DeviceTable::Handle handle) {
    ++held->asks;
    while (!held->let_out.load()) Sleep(1);
    return DescribeRawInputHandle(handle);
  });
  const ForegroundWindow foreground;
  ASSERT_TRUE(foreground.WaitUntilForeground());
  ASSERT_TRUE(StartDetachedThread(raw.TakeBody()));
  ASSERT_TRUE(raw.WaitUntilReady());

  InjectMoves(1, kMoves);
  ASSERT_TRUE(WaitFor([&] { return capture.events.raw_mouse.Stamped() >= kMoves; }));
  EXPECT_LE(held->asks.load(), 1);
  EXPECT_EQ(DevicesJson(devices->Devices()),
            R"({"devices":[{"number":1,"path":"","vendor_id":null,"product_id":null,"product":null,)"
            R"("connected":true,"name_known":false,"name_pending":true}]})");

  held->let_out = true;
  // Wine's bus driver may still be starting: the namer asks again until it answers.
  ASSERT_TRUE(WaitFor([&] { return !devices->Devices().at(0).name_pending; }));
  const NumberedDevice named = devices->Devices().at(0);
  EXPECT_TRUE(named.name_known);
  EXPECT_EQ(named.info.vendor_id, 0x845E);
  EXPECT_EQ(named.info.product_id, 0x0001);
  std::string path = named.info.path;
  for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(path.rfind(R"(\\?\HID#VID_845E&PID_0001#)", 0), 0u) << named.info.path;

  // Windows says the device went (the notice as it would post it); the handle value comes back
  // as device 2, asked about afresh.
  const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"vantrel raw input", nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageW(window, WM_INPUT_DEVICE_CHANGE, GIDC_REMOVAL, 1));
  InjectMoves(kMoves + 1, 2 * kMoves);
  ASSERT_TRUE(WaitFor([&] { return capture.events.raw_mouse.Stamped() >= 2 * kMoves; }));
  ASSERT_TRUE(WaitFor([&] { return devices->Devices().size() == 2 && !devices->Devices()[1].name_pending; }));
  const std::vector<NumberedDevice> listed = devices->Devices();
  EXPECT_FALSE(listed[0].connected);
  EXPECT_TRUE(listed[1].connected && listed[1].name_known);
  EXPECT_EQ(listed[1].info.path, named.info.path);

  // Every report in order, the first ones device 1's and the later ones device 2's.
  ASSERT_EQ(capture.events.frames.Emit({}), EmitOutcome::kSent);
  std::vector<std::pair<std::uint32_t, std::uint16_t>> reports;  // extra information, device
  for (auto record = receiver.Receive(); record && record->bytes[0] != kFrameRecordTag; record = receiver.Receive()) {
    if (record->bytes[0] != kRawMouseRecordTag) continue;
    reports.emplace_back(LoadBigEndian32(&record->bytes[raw_mouse_record_offset::kExtraInformation]),
                         static_cast<std::uint16_t>(record->bytes[raw_mouse_record_offset::kDevice] << 8 |
                                                    record->bytes[raw_mouse_record_offset::kDevice + 1]));
  }
  ASSERT_EQ(reports.size(), 2 * kMoves);
  for (std::uint32_t n = 1; n <= 2 * kMoves; ++n) {
    EXPECT_EQ(reports[n - 1], std::make_pair(n, static_cast<std::uint16_t>(n <= kMoves ? 1 : 2))) << n;
  }
  ASSERT_TRUE(raw.Stop(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace vantrel
