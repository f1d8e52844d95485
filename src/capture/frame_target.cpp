#include "capture/frame_target.hpp"

#include <utility>

namespace vantrel {

namespace {

class Direct3DFrameTarget final : public FrameTarget {
 public:
  explicit Direct3DFrameTarget(RenderObjects objects) : objects_(std::move(objects)) {}

  void Clear() override { objects_.context->ClearRenderTargetView(objects_.render_target_view.Get(), kClearColor); }

  // Blocks until the next vertical blank: this is what paces the frames.
  HRESULT Present() override { return objects_.swap_chain->Present(1, 0); }

  void WaitForVerticalBlank() override {
    Microsoft::WRL::ComPtr<IDXGIOutput> output;
    if (SUCCEEDED(objects_.swap_chain->GetContainingOutput(output.GetAddressOf())) && output &&
        SUCCEEDED(output->WaitForVBlank())) {
      return;
    }
    WaitOneRefreshPeriod();
  }

 private:
  RenderObjects objects_;
};

constexpr DWORD kFallbackRefreshHertz = 60;

}  // namespace

std::unique_ptr<FrameTarget> MakeDirect3DFrameTarget(RenderObjects objects) {
  return std::make_unique<Direct3DFrameTarget>(std::move(objects));
}

void WaitOneRefreshPeriod() {
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  // 0 and 1 stand for the hardware's default rate, which the system does not name.
  const bool known = EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1;
  const DWORD hertz = known ? mode.dmDisplayFrequency : kFallbackRefreshHertz;
  Sleep((1000 + hertz - 1) / hertz);
}

}  // namespace vantrel
