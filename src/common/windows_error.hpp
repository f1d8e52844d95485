#pragma once

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <string>

namespace vantrel {

// The failure of a Windows call: an HRESULT (0 too denotes a failure) and the thread's error
// object at the time, if any, released with the value.
class WindowsError {
 public:
  explicit WindowsError(HRESULT code, Microsoft::WRL::ComPtr<IErrorInfo> info = nullptr);

  // A failure the system has no words for, such as a call that reported success but handed back
  // nothing: `message` (UTF-8) is the message, whatever the code's own text would say.
  [[nodiscard]] static WindowsError Described(HRESULT code, std::string message);

  [[nodiscard]] HRESULT code() const noexcept { return code_; }

  // UTF-8. A described error: its own message. With an error object: its restricted description,
  // else its description, even when empty. Without one: the system's text for the code. Trailing
  // white space cut off.
  [[nodiscard]] std::string Message() const;
  // "{message} (0xXXXXXXXX)", or the code alone when the message is empty.
  [[nodiscard]] std::string DisplayForm() const;
  // Error { code: HRESULT(0xXXXXXXXX), message: "..." }, the message escaped.
  [[nodiscard]] std::string DebugForm() const;

 private:
  HRESULT code_;
  Microsoft::WRL::ComPtr<IErrorInfo> info_;
  std::string described_;
};

// GetLastError() as an HRESULT (HRESULT_FROM_WIN32); no error object. A last error of 0 gives 0.
[[nodiscard]] WindowsError WindowsErrorFromLastError();

// A failed HRESULT with the calling thread's error object, which GetErrorInfo takes from the
// thread (and so clears).
[[nodiscard]] WindowsError WindowsErrorFromHResult(HRESULT hr);

}  // namespace vantrel
