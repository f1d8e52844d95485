#pragma once

// IRestrictedErrorInfo, the error object of Windows Runtime calls. mingw-w64 ships no
// restrictederrorinfo.h, so the interface is declared here under its own name, with its IID as a
// constant: both compilers accept this, and it never clashes with the SDK's declaration.

#include <windows.h>
#include <unknwn.h>
#include <oleauto.h>

namespace vantrel {

inline constexpr IID kIidRestrictedErrorInfo = {
    0x82BA7092, 0x4C88, 0x427D, {0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E}};

// COM objects are released through IUnknown, never deleted through an interface pointer, so
// interfaces have no virtual destructor.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
struct RestrictedErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restricted_description,
                                                    BSTR* capability_sid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace vantrel
