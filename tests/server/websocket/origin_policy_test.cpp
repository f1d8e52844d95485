#include "server/websocket/origin_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/websocket/error.hpp"

namespace vantrel::ws {
namespace {

TEST(OriginPolicyTest, DefaultAdmitsNativeClientsAndLoopbackPagesOnly) {
  struct Case {
    std::optional<std::string> origin;
    bool admitted;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"http://localhost", true},
      {"https://localhost:8443", true},
      {"HTTP://LocalHost:80", true},
      {"http://127.0.0.1", true},
      {"http://127.255.3.4:65535", true},
      {"http://[::1]:3000", true},
      {"https://[::1]", true},
      // Look-alikes and near misses.
      {"http://localhost.evil.example", false},
      {"http://127.0.0.1.evil.example", false},
      {"http://localhost@evil.example", false},
      {"http://127.0.0.1:80@evil.example", false},
      {"http://evil.example#@localhost", false},
      {"http://evil.example/localhost", false},
      {"http://localhost/", false},
      {"ws://localhost", false},
      {"file://localhost", false},
      {"http://[::1]x", false},
      {"http://[::2]", false},
      {"http://128.0.0.1", false},
      {"http://0127.0.0.1", false},
      {"http://127.0.0.256", false},
      {"http://127.1", false},
      {"http://2130706433", false},
      {"http://localhost:", false},
      {"http://localhost:65536", false},
      {"localhost", false},
      {"null", false},
      {"", false},
      {"https://example.com", false},
  };
  const OriginPolicy policy;
  for (const Case& c : cases) {
    EXPECT_EQ(policy.Admits(c.origin), c.admitted) << c.origin.value_or("(no Origin)");
  }
}

TEST(OriginPolicyTest, AllowRefusesMalformedOrigins) {
  const std::pair<const char*, Error> cases[] = {
      {"", Error::kOriginEmpty},
      {"example.com", Error::kOriginNoScheme},
      {"://example.com", Error::kOriginNoScheme},
      {"1http://example.com", Error::kOriginBadScheme},
      {"https://user@example.com", Error::kOriginHasUserinfo},
      {"https://example.com/", Error::kOriginHasPath},
      {"https://example.com?q", Error::kOriginHasPath},
      {"https://", Error::kOriginEmptyHost},
      {"https://:8080", Error::kOriginEmptyHost},
      {"https://exa mple.com", Error::kOriginBadHost},
      {"https://[::1", Error::kOriginBadHost},
      {"https://example.com:", Error::kOriginBadPort},
      {"https://example.com:http", Error::kOriginBadPort},
      {"https://example.com:99999", Error::kOriginBadPort},
      {"NULL", Error::kOriginNoScheme},
  };
  for (const auto& [origin, rule] : cases) {
    OriginPolicy policy;
    EXPECT_EQ(policy.Allow(origin), rule) << origin;
  }
}

TEST(OriginPolicyTest, AllowedOriginsWidenTheDefault) {
  OriginPolicy policy;
  ASSERT_FALSE(policy.Allow("https://Example.COM"));
  ASSERT_FALSE(policy.Allow("http://host.test:8080"));
  EXPECT_TRUE(policy.Admits("https://example.com"));
  EXPECT_TRUE(policy.Admits("HTTPS://EXAMPLE.com"));
  EXPECT_TRUE(policy.Admits("http://host.test:8080"));
  EXPECT_TRUE(policy.Admits("http://localhost"));
  EXPECT_FALSE(policy.Admits("http://example.com"));
  EXPECT_FALSE(policy.Admits("https://example.com:443"));
  EXPECT_FALSE(policy.Admits("https://sub.example.com"));
  EXPECT_FALSE(policy.Admits("http://host.test"));
  EXPECT_FALSE(policy.Admits("null"));

  ASSERT_FALSE(policy.Allow("null"));
  EXPECT_TRUE(policy.Admits("null"));
  EXPECT_FALSE(policy.Admits("https://other.example"));

  ASSERT_FALSE(policy.Allow("*"));
  EXPECT_TRUE(policy.Admits("https://other.example"));
  EXPECT_TRUE(policy.Admits("not an origin at all"));
}

}  // namespace
}  // namespace vantrel::ws
