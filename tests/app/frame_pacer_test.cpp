#include "capture/frame_pacer.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/windows_test_support.hpp"
#include "capture/event_record.hpp"
#include "capture/render_objects.hpp"
#include "shell/main_window.hpp"
#include "shell/windows_calls.hpp"

namespace vantrel {
namespace {

using testing_support::DestroyMainWindows;
using testing_support::DialogRecorder;

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto window = CreateMainWindow(GetModuleHandleW(nullptr));
    ASSERT_TRUE(window) << window.error().DebugForm();
    window_ = *window;
    ASSERT_TRUE(GetClientRect(window_, &client_));
  }
  void TearDown() override { DestroyMainWindows(); }

  DialogRecorder dialogs_;
  HWND window_ = nullptr;
  RECT client_{};
};

// What the system made of the description: the size asked for, or the window's own for 0 by 0.
TEST_F(RenderTest, SwapChainFollowsTheClientAreaOrTheWindowWhenSizeIsZero) {
  for (const bool zero_size : {false, true}) {
    SCOPED_TRACE(zero_size ? "0 by 0" : "client size");
    const UINT width = zero_size ? 0 : static_cast<UINT>(client_.right);
    const UINT height = zero_size ? 0 : static_cast<UINT>(client_.bottom);
    auto objects = CreateRenderObjects(window_, width, height);
    ASSERT_TRUE(objects) << objects.error().DebugForm();
    ASSERT_TRUE(objects->device && objects->context && objects->swap_chain && objects->render_target_view);

    DXGI_SWAP_CHAIN_DESC desc{};
    ASSERT_HRESULT_SUCCEEDED(objects->swap_chain->GetDesc(&desc));
    EXPECT_EQ(desc.BufferDesc.Width, static_cast<UINT>(client_.right));
    EXPECT_EQ(desc.BufferDesc.Height, static_cast<UINT>(client_.bottom));
    EXPECT_EQ(desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(desc.BufferCount, 2u);
    EXPECT_EQ(desc.SwapEffect, DXGI_SWAP_EFFECT_FLIP_DISCARD);
    EXPECT_EQ(desc.OutputWindow, window_);
    EXPECT_TRUE(desc.Windowed);
  }
}

HRESULT WINAPI RefusingDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                              const DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**, ID3D11Device**, D3D_FEATURE_LEVEL*,
                              ID3D11DeviceContext**) {
  return DXGI_ERROR_UNSUPPORTED;
}

// Success with nothing handed back: the error is the thread's last error.
HRESULT WINAPI EmptyHandedDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                                 const DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**, ID3D11Device**, D3D_FEATURE_LEVEL*,
                                 ID3D11DeviceContext**) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return S_OK;
}

TEST_F(RenderTest, DeviceCreationFailuresBecomeErrors) {
  struct Case {
    decltype(WindowsCalls::create_device_and_swap_chain) create;
    HRESULT expected;
  };
  for (const Case c : {Case{&RefusingDevice, DXGI_ERROR_UNSUPPORTED},
                       Case{&EmptyHandedDevice, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY)}}) {
    SCOPED_TRACE(c.expected);
    WindowsCalls calls;
    calls.create_device_and_swap_chain = c.create;
    const ScopedWindowsCallsForTesting failing(calls);
    const auto objects = CreateRenderObjects(window_, 0, 0);
    ASSERT_FALSE(objects);
    EXPECT_EQ(objects.error().code(), c.expected);
  }
}

// The render thread presents frame after frame, one FrameRecord each, until the window is gone.
TEST_F(RenderTest, PacerEmitsFramesWhileTheWindowExists) {
  auto objects = CreateRenderObjects(window_, static_cast<UINT>(client_.right), static_cast<UINT>(client_.bottom));
  ASSERT_TRUE(objects) << objects.error().DebugForm();
  EventReceiver receiver = testing_support::FreshEventPath();
  RenderState.Store(RenderBundle{objects->context, objects->render_target_view, objects->swap_chain});

  std::thread pacer([window = window_] { FramePacer(window); });
  std::vector<EventRecord> records;
  for (int i = 0; i < 3; ++i) {
    if (auto record = receiver.Receive()) records.push_back(std::move(*record));
  }
  ASSERT_TRUE(DestroyWindow(window_));
  pacer.join();  // returns only because the window no longer exists
  // As the program does: released once the render thread has ended, not by the process exit.
  ASSERT_TRUE(RenderState.Take());

  ASSERT_EQ(records.size(), 3u);
  for (const EventRecord& record : records) {
    ASSERT_EQ(record.size(), kFrameRecordSize);
    EXPECT_EQ(record[0], kFrameRecordTag);
  }
}

}  // namespace
}  // namespace vantrel
