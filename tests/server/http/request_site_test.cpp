#include "server/http/request_site.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "server/websocket/handshake_request.hpp"

namespace vantrel::http {
namespace {

ws::RequestHead Head(const std::string& fields) {
  const std::string request = "GET /records?after=0 HTTP/1.1\r\nHost: 127.0.0.1:12345\r\n" + fields + "\r\n";
  ws::HandshakeRequestReader reader;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(request.data());
  EXPECT_EQ(reader.OnReceive(std::span(bytes, request.size())), ws::HandshakeRequestReader::Progress::kComplete);
  return reader.head();
}

TEST(RequestSiteTest, AnAdmittedOriginDecidesElseSecFetchSiteMustBeThisOriginOrNone) {
  ws::OriginPolicy origins;
  ASSERT_FALSE(origins.Allow("https://allowed.example"));
  struct Case {
    const char* name;
    std::string fields;
    RequestSite site;
  };
  const std::vector<Case> cases = {
      {"a plain tool: neither field", "", RequestSite::kAdmitted},
      {"same-origin", "Sec-Fetch-Site: same-origin\r\n", RequestSite::kAdmitted},
      {"none: typed or a bookmark", "Sec-Fetch-Site: none\r\n", RequestSite::kAdmitted},
      {"cross-site no-cors", "Sec-Fetch-Site: cross-site\r\n", RequestSite::kForeignFetchSite},
      {"same-site: another port is another origin", "Sec-Fetch-Site: same-site\r\n", RequestSite::kForeignFetchSite},
      {"tokens as written", "Sec-Fetch-Site: Same-Origin\r\n", RequestSite::kForeignFetchSite},
      {"empty", "Sec-Fetch-Site:\r\n", RequestSite::kForeignFetchSite},
      {"field name in any case", "sec-fetch-site: cross-site\r\n", RequestSite::kForeignFetchSite},
      {"same-origin, then cross-site", "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: cross-site\r\n",
       RequestSite::kForeignFetchSite},
      {"foreign Origin", "Origin: https://evil.example\r\n", RequestSite::kForeignOrigin},
      {"foreign Origin though same-origin is claimed", "Origin: https://evil.example\r\nSec-Fetch-Site: same-origin\r\n",
       RequestSite::kForeignOrigin},
      {"null Origin, not allowed", "Origin: null\r\nSec-Fetch-Site: cross-site\r\n", RequestSite::kForeignOrigin},
      {"malformed Origin", "Origin: evil\r\n", RequestSite::kForeignOrigin},
      {"this page's own origin", "Origin: http://127.0.0.1:12345\r\nSec-Fetch-Site: same-origin\r\n",
       RequestSite::kAdmitted},
      {"a loopback page on another port", "Origin: http://localhost:5173\r\nSec-Fetch-Site: cross-site\r\n",
       RequestSite::kAdmitted},
      {"an allowed origin, cross-site", "Origin: https://allowed.example\r\nSec-Fetch-Site: cross-site\r\n",
       RequestSite::kAdmitted},
      {"an allowed origin, then a foreign one", "Origin: https://allowed.example\r\nOrigin: https://evil.example\r\n",
       RequestSite::kForeignOrigin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JudgeRequestSite(Head(c.fields), origins), c.site);
  }
}

}  // namespace
}  // namespace vantrel::http
