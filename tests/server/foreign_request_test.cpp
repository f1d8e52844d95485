// Requests from other sites' pages against the whole server on a loopback socket: refused with 403
// before any route or file is looked at, the stream's upgrade closed without a response; a query
// the stream cannot read is told so with 400.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "server/websocket/origin_policy.hpp"
#include "test_server.hpp"
#include "ws_test_client.hpp"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kUpgradeFields =
    "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n";

// Every byte of the answer once the server has closed the connection ("" when it answered
// nothing), or "no close" when it never did.
std::string Exchange(std::uint16_t port, const std::string& request) {
  auto peer = TestWsClient::ConnectTcp(port);
  if (!peer || !peer->SendRaw({request.begin(), request.end()})) return "no connection";
  return peer->ReadBytesUntilClosed().value_or("no close");
}

std::string Request(std::string_view target, std::string_view fields) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(fields) + "\r\n";
}

std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

TEST(ForeignRequestTest, AnotherSitesRequestsAreRefusedBeforeAnyRouteAndTheStreamTellsABadQuery) {
  TestServer::Options options;
  ASSERT_FALSE(options.origins.Allow("https://allowed.example"));
  TestServer server(std::move(options));
  ASSERT_TRUE(server.port());
  const std::uint16_t port = *server.port();
  for (std::uint32_t i = 0; i < 100; ++i) server.EmitMouse(i);

  struct Case {
    const char* name;
    std::string target;
    std::string fields;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"records, cross-site no-cors", "/records?after=0&since=600", "Sec-Fetch-Site: cross-site\r\n",
       "HTTP/1.1 403 Forbidden"},
      // The route would have refused this query: it never read it.
      {"records, unreadable, cross-site", "/records?after=x", "Sec-Fetch-Site: cross-site\r\n", "HTTP/1.1 403 Forbidden"},
      {"status, foreign origin", "/status.json", "Origin: https://evil.example\r\n", "HTTP/1.1 403 Forbidden"},
      {"version, same-site", "/version.json", "Sec-Fetch-Site: same-site\r\n", "HTTP/1.1 403 Forbidden"},
      {"the page, foreign origin", "/", "Origin: https://evil.example\r\nSec-Fetch-Site: cross-site\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"a missing file, cross-site", "/nope", "Sec-Fetch-Site: cross-site\r\n", "HTTP/1.1 403 Forbidden"},
      {"records, the page's own fetch", "/records?after=0", "Sec-Fetch-Site: same-origin\r\n", "HTTP/1.1 200 OK"},
      {"status, typed in", "/status.json", "Sec-Fetch-Site: none\r\n", "HTTP/1.1 200 OK"},
      {"records, a plain tool", "/records?after=0", "", "HTTP/1.1 200 OK"},
      {"records, an allowed origin cross-site", "/records?after=0",
       "Origin: https://allowed.example\r\nSec-Fetch-Site: cross-site\r\n", "HTTP/1.1 200 OK"},
      {"records, a repeated field", "/records?after=0&after=0", "", "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StatusLine(Exchange(port, Request(c.target, c.fields))), c.status);
  }

  // The stream: another site's upgrade is closed without a response, as every refused upgrade.
  const std::string upgrade_fields = std::string(kUpgradeFields);
  EXPECT_EQ(Exchange(port, Request("/", upgrade_fields + "Origin: https://evil.example\r\n")), "");
  EXPECT_EQ(Exchange(port, Request("/", upgrade_fields + "Sec-Fetch-Site: cross-site\r\n")), "");
  // A query it cannot read is answered 400 with the reason, and no client is taken on.
  const std::string bad = Exchange(port, Request("/?history=x", upgrade_fields));
  EXPECT_EQ(StatusLine(bad), "HTTP/1.1 400 Bad Request");
  EXPECT_TRUE(bad.ends_with("\r\n\r\nhistory must be whole seconds, 0 or more\n")) << bad;
  EXPECT_EQ(StatusLine(Exchange(port, Request("/?history=60&history=60", upgrade_fields))),
            "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(server.gauge().clients.load(), 0);
  // A good query still streams.
  EXPECT_TRUE(TestWsClient::Connect(port, TestWsClient::kDefaultTimeout, 0, "/?history=60"));
}

}  // namespace
}  // namespace vantrel::testing
