#include "shell/server_failure_dialog.hpp"

#include <string_view>

namespace vantrel {

ErrorDialog ServerFailureDialog(const ServerFailure& failure) {
  const std::string_view title = ServerFailureTitle(failure.kind);
  // The titles are ASCII.
  return ErrorDialog{nullptr, failure.text, std::wstring(title.begin(), title.end()), DialogIcon::kError};
}

}  // namespace vantrel
