#include "common/windows_error.hpp"

#include <utility>

#include "common/system_message_windows.hpp"
#include "common/error_text.hpp"
#include "common/restricted_error_info.hpp"

namespace vantrel {

namespace {
// One owned BSTR, freed with SysFreeString.
class Bstr {
 public:
  Bstr() = default;
  Bstr(Bstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(value_); }

  // For an out parameter; frees what was held before.
  [[nodiscard]] BSTR* Put() noexcept {
    SysFreeString(std::exchange(value_, nullptr));
    return &value_;
  }
  [[nodiscard]] WideView view() const noexcept { return {value_, SysStringLen(value_)}; }
  [[nodiscard]] bool empty() const noexcept { return SysStringLen(value_) == 0; }

 private:
  BSTR value_ = nullptr;
};

Bstr ErrorObjectText(IErrorInfo& info) {
  Bstr text;
  Microsoft::WRL::ComPtr<RestrictedErrorInfo> restricted;
  if (SUCCEEDED(info.QueryInterface(kIidRestrictedErrorInfo, reinterpret_cast<void**>(restricted.GetAddressOf())))) {
    Bstr description;
    Bstr restricted_description;
    Bstr capability_sid;
    HRESULT error = S_OK;
    if (SUCCEEDED(restricted->GetErrorDetails(description.Put(), &error, restricted_description.Put(),
                                              capability_sid.Put()))) {
      text = restricted_description.empty() ? std::move(description) : std::move(restricted_description);
    }
  }
  // A failed call leaves no text, which is then the message.
  if (text.empty()) (void)info.GetDescription(text.Put());
  return text;
}

std::string SystemMessageText(HRESULT code) {
  const auto message = SystemMessage(static_cast<DWORD>(code));
  if (!message) return {};
  return ErrorMessageText(WideView(message->data(), message->size()));
}
}  // namespace

WindowsError::WindowsError(HRESULT code, Microsoft::WRL::ComPtr<IErrorInfo> info)
    : code_(code), info_(std::move(info)) {}

WindowsError WindowsError::Described(HRESULT code, std::string message) {
  WindowsError error(code);
  error.described_ = std::move(message);
  return error;
}

std::string WindowsError::Message() const {
  if (!described_.empty()) return described_;
  if (info_) return ErrorMessageText(ErrorObjectText(*info_.Get()).view());
  return SystemMessageText(code_);
}

std::string WindowsError::DisplayForm() const { return ErrorDisplayForm(code_, Message()); }

std::string WindowsError::DebugForm() const { return ErrorDebugForm(code_, Message()); }

WindowsError WindowsErrorFromLastError() { return WindowsError(HResultFromWin32(GetLastError())); }

WindowsError WindowsErrorFromHResult(HRESULT hr) {
  Microsoft::WRL::ComPtr<IErrorInfo> info;
  (void)GetErrorInfo(0, info.GetAddressOf());  // S_FALSE and no object when the thread has none
  return WindowsError(hr, std::move(info));
}

}  // namespace vantrel
