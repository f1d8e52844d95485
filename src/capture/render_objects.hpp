#pragma once

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <wrl/client.h>

#include "common/expected.hpp"
#include "common/windows_error.hpp"

namespace vantrel {

// The Direct3D objects made for the main window's client area.
struct RenderObjects {
  Microsoft::WRL::ComPtr<ID3D11Device> device;
  Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
  Microsoft::WRL::ComPtr<IDXGISwapChain> swap_chain;
  Microsoft::WRL::ComPtr<ID3D11RenderTargetView> render_target_view;
};

// Two RGBA8 buffers presented by flip-discard into `window`; a size of 0 lets DXGI take
// the window's own.
[[nodiscard]] DXGI_SWAP_CHAIN_DESC MainSwapChainDesc(HWND window, UINT width, UINT height) noexcept;

// The call that makes the device and its swap chain: D3D11CreateDeviceAndSwapChain, or a
// test's stand-in.
using CreateDeviceCall = decltype(&::D3D11CreateDeviceAndSwapChain);

// The messages of a Direct3D call that reported success but handed back nothing.
inline constexpr char kNoDeviceText[] = "Direct3D reported success but returned no device or swap chain";
inline constexpr char kNoBackBufferText[] = "Direct3D reported success but returned no back buffer";
inline constexpr char kNoRenderTargetText[] = "Direct3D reported success but returned no render target view";

// A hardware device with a swap chain for `window` and a render target view of back
// buffer 0; Alt+Enter is kept from switching it to full screen. On failure every object made
// so far is released with the error.
[[nodiscard]] Expected<RenderObjects, WindowsError> CreateRenderObjects(
    HWND window, UINT width, UINT height, CreateDeviceCall create_device = &::D3D11CreateDeviceAndSwapChain);

}  // namespace vantrel
