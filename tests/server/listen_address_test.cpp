#include "server/listen_address.hpp"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(ListenAddressTest, ParsesNumericIpv4AddressesOnly) {
  struct Case {
    const char* text;
    std::optional<ListenAddressError> error;
    unsigned port;
  };
  constexpr Case kCases[] = {
      {"127.0.0.1:12345", std::nullopt, 12345},
      {"127.0.0.1:0", std::nullopt, 0},
      {"127.0.0.1:65535", std::nullopt, 65535},
      {"127.0.0.1", ListenAddressError::kMissingPort, 0},
      {"127.0.0.1:", ListenAddressError::kBadPort, 0},
      {"127.0.0.1:65536", ListenAddressError::kBadPort, 0},
      {"127.0.0.1:+80", ListenAddressError::kBadPort, 0},
      {"127.0.0.1:80x", ListenAddressError::kBadPort, 0},
      {"localhost:80", ListenAddressError::kBadHost, 0},
      {"[::1]:80", ListenAddressError::kBadHost, 0},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.text);
    const auto endpoint = ParseListenAddress(test.text);
    if (test.error) {
      ASSERT_FALSE(endpoint.has_value());
      EXPECT_EQ(endpoint.error(), make_error_code(*test.error));
    } else {
      ASSERT_TRUE(endpoint.has_value());
      EXPECT_EQ(endpoint->address(), asio::ip::address_v4::loopback());
      EXPECT_EQ(endpoint->port(), test.port);
    }
  }
  EXPECT_EQ(ListenPortText("127.0.0.1:12345"), "12345");
}

}  // namespace
}  // namespace vantrel
