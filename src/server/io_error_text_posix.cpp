#include <string>
#include <system_error>

#include "server/io_error_text.hpp"

namespace vantrel {

std::string OsErrorText(std::int32_t code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace vantrel
