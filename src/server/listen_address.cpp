#include "server/listen_address.hpp"

#include <charconv>
#include <cstdint>

namespace vantrel {

namespace {

class ListenAddressCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "vantrel.listen_address"; }
  std::string message(int value) const override {
    switch (static_cast<ListenAddressError>(value)) {
      case ListenAddressError::kMissingPort: return "the listen address has no port";
      case ListenAddressError::kBadHost: return "the listen address is not a numeric IPv4 address";
      case ListenAddressError::kBadPort: return "the listen port is not a number from 0 to 65535";
    }
    return "unknown listen address error";
  }
};

}  // namespace

const std::error_category& ListenAddressErrorCategory() noexcept {
  static const ListenAddressCategory category;
  return category;
}

std::error_code make_error_code(ListenAddressError error) noexcept {
  return {static_cast<int>(error), ListenAddressErrorCategory()};
}

Expected<asio::ip::tcp::endpoint, std::error_code> ParseListenAddress(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return Unexpected{make_error_code(ListenAddressError::kMissingPort)};
  const std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);

  std::uint16_t port_number = 0;
  const auto [end, parse_error] = std::from_chars(port.data(), port.data() + port.size(), port_number);
  if (port.empty() || parse_error != std::errc{} || end != port.data() + port.size()) {
    return Unexpected{make_error_code(ListenAddressError::kBadPort)};
  }
  std::error_code address_error;
  const asio::ip::address_v4 address = asio::ip::make_address_v4(std::string(host), address_error);
  if (address_error) return Unexpected{make_error_code(ListenAddressError::kBadHost)};
  return asio::ip::tcp::endpoint(address, port_number);
}

std::string ListenPortText(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  return std::string(colon == std::string_view::npos ? text : text.substr(colon + 1));
}

}  // namespace vantrel
