#include "capture/render_objects.hpp"

namespace vantrel {

using Microsoft::WRL::ComPtr;

DXGI_SWAP_CHAIN_DESC MainSwapChainDesc(HWND window, UINT width, UINT height) noexcept {
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Width = width;
  desc.BufferDesc.Height = height;
  desc.BufferDesc.RefreshRate.Numerator = 0;
  desc.BufferDesc.RefreshRate.Denominator = 0;
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
  desc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.OutputWindow = window;
  desc.Windowed = TRUE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  desc.Flags = 0;
  return desc;
}

Expected<RenderObjects, WindowsError> CreateRenderObjects(HWND window, UINT width, UINT height,
                                                        CreateDeviceCall create_device) {
  const DXGI_SWAP_CHAIN_DESC desc = MainSwapChainDesc(window, width, height);
  RenderObjects objects;
  const HRESULT created = create_device(
      nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &desc,
      objects.swap_chain.GetAddressOf(), objects.device.GetAddressOf(), nullptr, objects.context.GetAddressOf());
  if (FAILED(created)) return Unexpected{WindowsErrorFromHResult(created)};
  // A success that hands back nothing is a failure all the same; the thread's last error has
  // nothing to do with it, so the message says what happened.
  if (!objects.swap_chain || !objects.device || !objects.context) {
    return Unexpected{WindowsError::Described(E_UNEXPECTED, kNoDeviceText)};
  }

  // At most one frame queued, as Microsoft's DeviceResources template sets. The swap chain is
  // flip-discard and not waitable, so the limit is the device's. Present(1, 0) then blocks until
  // the frame before has been shown at a vertical blank, and the render thread stamps each frame
  // (just before Present, frame_pacer.cpp) a few microseconds after a blank, instead of wherever
  // the driver's own queue of up to three frames lets it run ahead. A driver that refuses leaves
  // its own queue: the frames are still paced by the display, their stamps further from the blank.
  Microsoft::WRL::ComPtr<IDXGIDevice1> dxgi_device;
  if (SUCCEEDED(objects.device.As(&dxgi_device)) && dxgi_device) (void)dxgi_device->SetMaximumFrameLatency(1);

  // Alt+Enter would otherwise make the 100 by 100 swap chain full screen. A factory that cannot be
  // had or refuses leaves that key as it was; the frames do not depend on it.
  ComPtr<IDXGIFactory> factory;
  if (SUCCEEDED(objects.swap_chain->GetParent(IID_PPV_ARGS(&factory))) && factory) {
    (void)factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER);
  }

  ComPtr<ID3D11Texture2D> back_buffer;
  const HRESULT got_buffer = objects.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), &back_buffer);
  if (FAILED(got_buffer)) return Unexpected{WindowsErrorFromHResult(got_buffer)};
  if (!back_buffer) return Unexpected{WindowsError::Described(E_UNEXPECTED, kNoBackBufferText)};

  const HRESULT made_view =
      objects.device->CreateRenderTargetView(back_buffer.Get(), nullptr, objects.render_target_view.GetAddressOf());
  if (FAILED(made_view)) return Unexpected{WindowsErrorFromHResult(made_view)};
  if (!objects.render_target_view) return Unexpected{WindowsError::Described(E_UNEXPECTED, kNoRenderTargetText)};
  return objects;
}

}  // namespace vantrel
