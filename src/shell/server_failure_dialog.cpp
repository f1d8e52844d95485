#include "shell/server_failure_dialog.hpp"

#include <string>
#include <string_view>

#include "shell/error_dialog.hpp"

namespace vantrel {

void ShowServerFailureDialog(const ServerFailure& failure) {
  const std::string_view title = ServerFailureTitle(failure.kind);
  // The titles are ASCII.
  const std::wstring wide_title(title.begin(), title.end());
  ShowErrorDialog(nullptr, failure.text, wide_title.c_str(), DialogIcon::kError);
}

}  // namespace vantrel
