#include "capture/frame_pacer.hpp"

#include <mutex>

#include "capture/event_record.hpp"

namespace vantrel {

RenderStateSlot& RenderState = *new RenderStateSlot;

HRESULT FrameStep(ID3D11DeviceContext& context, ID3D11RenderTargetView& render_target_view,
                  IDXGISwapChain& swap_chain) {
  context.ClearRenderTargetView(&render_target_view, kClearColor);
  EmitRecord(kFrameRecordTag, LastFrameNanos, {});
  // Blocks until the next vertical blank: this is what paces the frames.
  return swap_chain.Present(1, 0);
}

void FramePacer(HWND window) {
  while (IsWindow(window)) {
    std::lock_guard lock(RenderState.mutex);
    if (RenderState.value) {
      // A failed Present is ignored: the window's existence alone decides whether to go on.
      (void)FrameStep(*RenderState.value->context.Get(), *RenderState.value->render_target_view.Get(),
                      *RenderState.value->swap_chain.Get());
    }
  }
}

}  // namespace vantrel
