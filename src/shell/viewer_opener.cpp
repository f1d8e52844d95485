#include "shell/viewer_opener.hpp"

#include <objbase.h>

#include <vector>

#include "common/wide_text.hpp"
#include "common/windows_error.hpp"

namespace vantrel {

namespace {

// COM for the calling thread while it lives, if it could be had.
class ComApartment {
 public:
  ComApartment() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (initialized_) CoUninitialize();
  }

 private:
  bool initialized_;
};
}  // namespace

std::string ViewerAddress(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

ErrorDialog ViewerNotOpenedDialog(const std::string& address, const std::string& reason, HWND owner) {
  return {owner,
          "The viewer could not be opened in the default browser (" + reason +
              ").\n\nOpen this address in a web browser:\n\n" + address,
          L"Open Viewer Error", DialogIcon::kWarning};
}

std::optional<std::string> OpenViewer(const std::string& address, OpenAddressCall open) {
  const ComApartment com;
  const std::vector<WideUnit> wide = ToWideNul(address);
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  // NOASYNC: the work is done before the call returns, as a thread about to end needs. NO_UI: the
  // shell shows no error box of its own.
  request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  request.lpVerb = L"open";
  request.lpFile = wide.data();
  request.nShow = SW_SHOWNORMAL;
  if (open(&request)) return std::nullopt;
  return "ShellExecuteExW failed: " + WindowsErrorFromLastError().DisplayForm();
}

}  // namespace vantrel
