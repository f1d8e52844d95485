#include "server/io_error_text.hpp"

#include <asio/error.hpp>

namespace vantrel {

std::string IoErrorText(const std::error_code& error) {
  // Asio reports socket failures in a system category of its own.
  const bool os_code = error.category() == std::system_category() || error.category() == asio::system_category()
#ifndef _WIN32
                       // errno values, whichever of the two categories carries them.
                       || error.category() == std::generic_category()
#endif
      ;
  if (os_code) return OsErrorText(static_cast<std::int32_t>(error.value()));
  return error.message();
}

}  // namespace vantrel
