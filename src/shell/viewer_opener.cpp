#include "shell/viewer_opener.hpp"

#include <objbase.h>

#include <vector>

#include "common/wide_text.hpp"

namespace vantrel {

namespace {
// ShellExecuteW's results up to this are its error codes.
constexpr INT_PTR kLastShellExecuteError = 32;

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

ErrorDialog ViewerNotOpenedDialog(const std::string& address, const std::string& reason) {
  return {nullptr,
          "The viewer could not be opened in the default browser (" + reason +
              ").\n\nOpen this address in a web browser:\n\n" + address,
          L"Open Viewer Error", DialogIcon::kWarning};
}

void OpenViewer(const std::string& address, OpenAddressCall open, const DialogCall& show_dialog) {
  const ComApartment com;
  const std::vector<WideUnit> wide = ToWideNul(address);
  const auto result = reinterpret_cast<INT_PTR>(open(nullptr, L"open", wide.data(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= kLastShellExecuteError) {
    show_dialog(ViewerNotOpenedDialog(address, "ShellExecuteW returned " + std::to_string(result)));
  }
}

}  // namespace vantrel
