#pragma once

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <wrl/client.h>

#include "capture/event_emitter.hpp"

namespace vantrel {

// What the render thread draws with, in lock order's first lock.
struct RenderBundle {
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
  Microsoft::WRL::ComPtr<ID3D11RenderTargetView> render_target_view;
  Microsoft::WRL::ComPtr<IDXGISwapChain> swap_chain;
};
using RenderStateSlot = LockedSlot<RenderBundle>;

// Filled once by start-up before the render thread starts. Never destroyed: the render
// thread may still be presenting when the process ends. Emptied only once the render thread
// is known to have ended.
extern RenderStateSlot& RenderState;

// The frame's solid colour: a dark blue-grey.
inline constexpr float kClearColor[4] = {0.1f, 0.2f, 0.3f, 1.0f};

// One frame: clear, emit a FrameRecord, present with one vertical blank. Returns Present's
// result.
HRESULT FrameStep(ID3D11DeviceContext& context, ID3D11RenderTargetView& render_target_view,
                  IDXGISwapChain& swap_chain);

// The render thread's body: one FrameStep after another under the RenderState lock, while
// `window` exists. Present alone sets the pace.
void FramePacer(HWND window);

}  // namespace vantrel
