#include "capture/frame_pacer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/windows_test_support.hpp"
#include "common/event_record.hpp"
#include "capture/render_objects.hpp"
#include "common/dialog_recorder.hpp"
#include "shell/main_window.hpp"

namespace vantrel {
namespace {

using testing_support::DestroyMainWindows;
using testing_support::DialogRecorder;

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto window = CreateMainWindow(GetModuleHandleW(nullptr), dialogs_.Call());
    ASSERT_TRUE(window) << window.error().DebugForm();
    window_ = std::move(*window);
    ASSERT_TRUE(GetClientRect(window_.get(), &client_));
  }
  void TearDown() override { DestroyMainWindows(); }

  DialogRecorder dialogs_;
  UniqueWindow window_;
  RECT client_{};
};

// What the system made of the description: the size asked for, or the window's own for 0 by 0.
TEST_F(RenderTest, SwapChainFollowsTheClientAreaOrTheWindowWhenSizeIsZero) {
  for (const bool zero_size : {false, true}) {
    SCOPED_TRACE(zero_size ? "0 by 0" : "client size");
    const UINT width = zero_size ? 0 : static_cast<UINT>(client_.right);
    const UINT height = zero_size ? 0 : static_cast<UINT>(client_.bottom);
    auto objects = CreateRenderObjects(window_.get(), width, height);
    ASSERT_TRUE(objects) << objects.error().DebugForm();
    ASSERT_TRUE(objects->device && objects->context && objects->swap_chain && objects->render_target_view);

    DXGI_SWAP_CHAIN_DESC desc{};
    ASSERT_HRESULT_SUCCEEDED(objects->swap_chain->GetDesc(&desc));
    EXPECT_EQ(desc.BufferDesc.Width, static_cast<UINT>(client_.right));
    EXPECT_EQ(desc.BufferDesc.Height, static_cast<UINT>(client_.bottom));
    EXPECT_EQ(desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(desc.BufferCount, 2u);
    EXPECT_EQ(desc.SwapEffect, DXGI_SWAP_EFFECT_FLIP_DISCARD);
    EXPECT_EQ(desc.OutputWindow, window_.get());
    EXPECT_TRUE(desc.Windowed);
    // At most one frame queued, so that Present returns at a vertical blank.
    Microsoft::WRL::ComPtr<IDXGIDevice1> dxgi_device;
    ASSERT_HRESULT_SUCCEEDED(objects->device.As(&dxgi_device));
    UINT latency = 0;
    ASSERT_HRESULT_SUCCEEDED(dxgi_device->GetMaximumFrameLatency(&latency));
    EXPECT_EQ(latency, 1u);
  }
}

// Success with nothing handed back, and a last error left over from something else.
HRESULT WINAPI EmptyHandedDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                                 const DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**, ID3D11Device**, D3D_FEATURE_LEVEL*,
                                 ID3D11DeviceContext**) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return S_OK;
}

TEST_F(RenderTest, DeviceCreationFailuresBecomeErrors) {
  struct Case {
    CreateDeviceCall create;
    HRESULT expected;
    std::string message;
  };
  const Case cases[] = {
      {&testing_support::UnsupportedDevice, DXGI_ERROR_UNSUPPORTED, WindowsError(DXGI_ERROR_UNSUPPORTED).Message()},
      // Not the stale last error, and never "The operation completed successfully".
      {&EmptyHandedDevice, E_UNEXPECTED, kNoDeviceText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const auto objects = CreateRenderObjects(window_.get(), 0, 0, c.create);
    ASSERT_FALSE(objects);
    EXPECT_EQ(objects.error().code(), c.expected);
    EXPECT_EQ(objects.error().Message(), c.message);
  }
}

// The render thread presents frame after frame, one FrameRecord each, until the window is gone.
TEST_F(RenderTest, PacerEmitsFramesWhileTheWindowExists) {
  auto objects =
      CreateRenderObjects(window_.get(), static_cast<UINT>(client_.right), static_cast<UINT>(client_.bottom));
  ASSERT_TRUE(objects) << objects.error().DebugForm();
  EventPath events;
  EventReceiver receiver = events.Open();
  RenderStateSlot render_state;
  render_state.Store(MakeDirect3DFrameTarget(std::move(*objects)));

  std::thread pacer([&, window = window_.get()] { FramePacer(window, render_state, events, FrameTargetSource{}); });
  std::vector<EventRecord> records;
  for (int i = 0; i < 3; ++i) {
    if (auto record = receiver.Receive()) records.emplace_back(record->Bytes().begin(), record->Bytes().end());
  }
  window_.reset();
  pacer.join();  // returns only because the window no longer exists
  // As the program does: released once the render thread has ended, not by the process exit.
  ASSERT_TRUE(render_state.Take());

  ASSERT_EQ(records.size(), 3u);
  for (const EventRecord& record : records) {
    ASSERT_EQ(record.size(), kFrameRecordSize);
    EXPECT_EQ(record[0], kFrameRecordTag);
  }
}

// A swap chain that answers Present from a script and writes what the pacer asks of it into a
// shared log: "clear N", "present N", "vblank N" (N counts the targets made), and "wait" for a
// refresh period waited with no target. Once its script is done it destroys the window, which
// ends the loop.
struct PacerLog {
  std::vector<std::string> entries;
  std::deque<HRESULT> presents;   // what the targets' Presents return, in turn
  std::deque<bool> makes;         // whether each new target can be made
  int targets = 0;
  int released = 0;
  HWND window = nullptr;
};

class ScriptedTarget final : public FrameTarget {
 public:
  explicit ScriptedTarget(PacerLog& log) : log_(log), number_(std::to_string(++log.targets)) {}
  ~ScriptedTarget() override { ++log_.released; }
  void Clear() override { log_.entries.push_back("clear " + number_); }
  HRESULT Present() override {
    log_.entries.push_back("present " + number_);
    const HRESULT result = log_.presents.front();
    log_.presents.pop_front();
    if (log_.presents.empty()) DestroyWindow(log_.window);
    return result;
  }
  void WaitForVerticalBlank() override { log_.entries.push_back("vblank " + number_); }

 private:
  PacerLog& log_;
  std::string number_;
};

// Present returns at once when it fails: the pacer then waits for the display before the next
// frame, so it never runs ahead of it, and a lost device (removed or reset) is released and
// made anew, as Microsoft's DeviceResources template does.
TEST_F(RenderTest, FailedPresentWaitsForTheDisplayAndALostDeviceIsMadeAnew) {
  struct Case {
    const char* name;
    std::deque<HRESULT> presents;
    std::deque<bool> makes;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"presented", {S_OK, S_OK}, {}, {"clear 1", "present 1", "clear 1", "present 1"}},
      {"failed",
       {E_FAIL, DXGI_ERROR_INVALID_CALL, S_OK},
       {},
       {"clear 1", "present 1", "vblank 1", "clear 1", "present 1", "vblank 1", "clear 1", "present 1"}},
      // A success status that did not wait for the display, such as a minimized window's.
      {"occluded", {DXGI_STATUS_OCCLUDED, S_OK}, {}, {"clear 1", "present 1", "vblank 1", "clear 1", "present 1"}},
      {"removed",
       {DXGI_ERROR_DEVICE_REMOVED, S_OK},
       {true},
       {"clear 1", "present 1", "vblank 2", "clear 2", "present 2"}},
      {"reset", {DXGI_ERROR_DEVICE_RESET, S_OK}, {true}, {"clear 1", "present 1", "vblank 2", "clear 2", "present 2"}},
      {"removed, first remake fails",
       {DXGI_ERROR_DEVICE_REMOVED, S_OK},
       {false, false, true},
       {"clear 1", "present 1", "wait", "wait", "clear 2", "present 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = CreateMainWindow(GetModuleHandleW(nullptr), dialogs_.Call());
    ASSERT_TRUE(window);
    PacerLog log;
    log.presents = c.presents;
    log.makes = c.makes;
    log.window = window->get();
    FrameTargetSource source;
    source.make = [&log]() -> std::unique_ptr<FrameTarget> {
      if (log.makes.empty()) return nullptr;
      const bool made = log.makes.front();
      log.makes.pop_front();
      if (!made) return nullptr;
      return std::make_unique<ScriptedTarget>(log);
    };
    source.wait_one_refresh = [&log] { log.entries.push_back("wait"); };
    auto events = std::make_unique<EventPath>();
    EventReceiver receiver = events->Open();
    RenderStateSlot render_state;
    render_state.Store(std::make_unique<ScriptedTarget>(log));

    // On this thread, so that the scripted target may destroy the window.
    FramePacer(log.window, render_state, *events, source);
    EXPECT_EQ(log.entries, c.expected);
    EXPECT_TRUE(log.makes.empty());
    EXPECT_EQ(log.released, log.targets - 1);  // every lost target released, the last one kept
    // One FrameRecord per step, none without a clear and a present. The path gone, the receiver
    // gives what is left, then the end.
    events.reset();
    int frames = 0;
    while (receiver.Receive()) ++frames;
    EXPECT_EQ(frames, static_cast<int>(std::count(c.expected.begin(), c.expected.end(), "clear 1") +
                                       std::count(c.expected.begin(), c.expected.end(), "clear 2")));
    testing_support::DrainThreadMessages();
  }
}

}  // namespace
}  // namespace vantrel
