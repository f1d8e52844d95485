#include "server/http/page_answer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "server/websocket/handshake_checks.hpp"

namespace vantrel::http {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

constexpr std::string_view kIndex = "<!doctype html><script type=module src=app.js></script>";
constexpr std::string_view kApp = "export {};\n";
const std::array<page::PageFile, 2> kPage{{
    {"/app.js", "text/javascript; charset=utf-8", Bytes(kApp), "\"a1\""},
    {"/index.html", "text/html; charset=utf-8", Bytes(kIndex), "\"i1\""},
}};

// Echoes the query, so that a case shows what the handler was given.
const std::array<LiveRoute, 1> kLive{{
    {"/state.json",
     [](std::string_view query) {
       // Appended rather than "{" + ... + "}", which MinGW's GCC 12 takes for an overlapping copy.
       std::string body(1, '{');
       body.append(query);
       body.push_back('}');
       return LiveAnswer{"application/json", std::move(body)};
     }},
}};

// Parses the request as the server does and routes it the same way: an upgrade request is the
// handshake's; anything else gets the page's answer. Says what the peer would see.
std::string Outcome(const std::string& request_text) {
  ws::HandshakeRequestReader reader;
  if (reader.OnReceive(Bytes(request_text)) != ws::HandshakeRequestReader::Progress::kComplete) return "unparsed";
  if (ws::AsksForUpgrade(reader.head())) return "upgrade";
  const std::optional<PageAnswer> answer = AnswerPageRequest(reader.head(), kPage, kLive);
  if (!answer) return "closed";
  const std::string status = answer->head.substr(0, answer->head.find("\r\n"));
  return status + " " + std::string(reinterpret_cast<const char*>(answer->Body().data()), answer->Body().size());
}

std::string Get(std::string_view target, std::string_view host = "127.0.0.1:12345", std::string_view more = "",
                std::string_view method = "GET") {
  std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  if (!host.empty()) request += "Host: " + std::string(host) + "\r\n";
  return request + std::string(more) + "\r\n";
}

const std::string kIndexOk = "HTTP/1.1 200 OK " + std::string(kIndex);
const std::string kAppOk = "HTTP/1.1 200 OK " + std::string(kApp);
const std::string kNotFound = "HTTP/1.1 404 Not Found Not found\n";
const std::string kForbidden = "HTTP/1.1 403 Forbidden Forbidden: requests from other sites are refused\n";

TEST(PageAnswerTest, AnswersEveryRequestFromTheTableAlone) {
  struct Case {
    std::string name;
    std::string request;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"root is the index", Get("/"), kIndexOk},
      {"index by name", Get("/index.html"), kIndexOk},
      {"a module", Get("/app.js"), kAppOk},
      {"query ignored", Get("/?ws=ws://127.0.0.1:4000/"), kIndexOk},
      {"query on a module", Get("/app.js?v=2&x"), kAppOk},
      {"HTTP/1.0", "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n", kIndexOk},
      {"HEAD: no body", Get("/app.js", "127.0.0.1", "", "HEAD"), "HTTP/1.1 200 OK "},
      {"HEAD of a missing file", Get("/nope", "127.0.0.1", "", "HEAD"), "HTTP/1.1 404 Not Found "},
      {"missing file", Get("/nope.js"), kNotFound},
      {"empty query on a missing file", Get("/nope?"), kNotFound},
      {"dot-dot", Get("/../index.html"), kNotFound},
      {"dot-dot inside", Get("/x/../app.js"), kNotFound},
      {"encoded dot-dot", Get("/%2e%2e/index.html"), kNotFound},
      {"encoded name", Get("/%61pp.js"), kNotFound},
      {"double slash", Get("//app.js"), kNotFound},
      {"backslash", Get("/\\app.js"), kNotFound},
      {"dot segment", Get("/./app.js"), kNotFound},
      {"trailing slash", Get("/app.js/"), kNotFound},
      {"other case", Get("/APP.JS"), kNotFound},
      {"no leading slash", Get("app.js"), kNotFound},
      {"absolute form", Get("http://127.0.0.1:12345/app.js"), kNotFound},
      {"asterisk", Get("*"), kNotFound},
      {"very long path", Get("/" + std::string(60000, 'a')), kNotFound},
      {"host localhost", Get("/", "localhost"), kIndexOk},
      {"host localhost in any case with a port", Get("/", "LocalHost:80"), kIndexOk},
      {"host 127.0.0.1", Get("/", "127.0.0.1"), kIndexOk},
      {"host [::1]", Get("/", "[::1]"), kIndexOk},
      {"host [::1] with a port", Get("/", "[::1]:12345"), kIndexOk},
      {"no host", Get("/", ""), "closed"},
      {"empty host", Get("/", "", "Host:\r\n"), "closed"},
      {"foreign host", Get("/", "evil.example"), "closed"},
      {"foreign host, loopback port", Get("/", "evil.example:12345"), "closed"},
      {"loopback name as a prefix", Get("/", "localhost.evil.example"), "closed"},
      {"loopback address as a prefix", Get("/", "127.0.0.1.nip.io"), "closed"},
      {"other loopback address", Get("/", "127.0.0.2"), "closed"},
      {"trailing dot", Get("/", "localhost."), "closed"},
      {"empty port", Get("/", "localhost:"), "closed"},
      {"port of six digits", Get("/", "localhost:123456"), "closed"},
      {"port with a letter", Get("/", "127.0.0.1:12a"), "closed"},
      {"unclosed bracket", Get("/", "[::1"), "closed"},
      {"other IPv6 address", Get("/", "[::2]"), "closed"},
      {"two loopback hosts", Get("/", "127.0.0.1", "Host: 127.0.0.1\r\n"), "closed"},
      {"a loopback host, then a foreign one", Get("/", "localhost", "Host: evil.example\r\n"), "closed"},
      {"a foreign host, then a loopback one", Get("/", "evil.example", "Host: localhost\r\n"), "closed"},
      {"a second host in another case", Get("/", "localhost", "hOST: localhost\r\n"), "closed"},
      {"a second, empty host", Get("/", "localhost", "Host:\r\n"), "closed"},
      {"two hosts for a missing file", Get("/nope", "localhost", "Host: localhost\r\n"), "closed"},
      {"foreign host even for a missing file", Get("/nope", "evil.example"), "closed"},
      {"POST", Get("/", "127.0.0.1", "", "POST"), "closed"},
      {"OPTIONS", Get("/", "127.0.0.1", "", "OPTIONS"), "closed"},
      {"PUT to a missing file", Get("/nope", "127.0.0.1", "", "PUT"), "closed"},
      {"method in lower case", Get("/", "127.0.0.1", "", "get"), "closed"},
      {"matching ETag", Get("/app.js", "localhost", "If-None-Match: \"a1\"\r\n"), "HTTP/1.1 304 Not Modified "},
      {"matching ETag in a list", Get("/app.js", "localhost", "If-None-Match: \"x\", W/\"a1\"\r\n"),
       "HTTP/1.1 304 Not Modified "},
      {"any ETag", Get("/", "localhost", "If-None-Match: *\r\n"), "HTTP/1.1 304 Not Modified "},
      {"HEAD with a matching ETag", Get("/", "localhost", "If-None-Match: \"i1\"\r\n", "HEAD"),
       "HTTP/1.1 304 Not Modified "},
      {"another file's ETag", Get("/app.js", "localhost", "If-None-Match: \"i1\"\r\n"), kAppOk},
      {"ETag without quotes", Get("/app.js", "localhost", "If-None-Match: a1\r\n"), kAppOk},
      {"live route", Get("/state.json"), "HTTP/1.1 200 OK {}"},
      {"live route given its query", Get("/state.json?after=12&x"), "HTTP/1.1 200 OK {after=12&x}"},
      {"live route, HEAD", Get("/state.json", "localhost", "", "HEAD"), "HTTP/1.1 200 OK "},
      {"live route ignores ETags", Get("/state.json", "localhost", "If-None-Match: *\r\n"), "HTTP/1.1 200 OK {}"},
      {"live route only by its exact path", Get("/state.json/"), kNotFound},
      {"live route from a foreign host", Get("/state.json", "evil.example"), "closed"},
      {"live route, POST", Get("/state.json", "127.0.0.1", "", "POST"), "closed"},
      // Another site's request is refused before any route or file is looked at.
      {"live route from another site", Get("/state.json?after=1", "127.0.0.1", "Sec-Fetch-Site: cross-site\r\n"),
       kForbidden},
      {"live route from a foreign origin", Get("/state.json", "localhost", "Origin: https://evil.example\r\n"),
       kForbidden},
      {"a file from the same site", Get("/app.js", "localhost", "Sec-Fetch-Site: same-site\r\n"), kForbidden},
      {"a missing file from another site", Get("/nope", "localhost", "Sec-Fetch-Site: cross-site\r\n"), kForbidden},
      {"HEAD from another site", Get("/", "localhost", "Sec-Fetch-Site: cross-site\r\n", "HEAD"),
       "HTTP/1.1 403 Forbidden "},
      {"the page's own fetch", Get("/state.json", "127.0.0.1", "Sec-Fetch-Site: same-origin\r\n"),
       "HTTP/1.1 200 OK {}"},
      {"typed in the address bar", Get("/", "localhost", "Sec-Fetch-Site: none\r\n"), kIndexOk},
      {"a loopback page's origin", Get("/app.js", "localhost", "Origin: http://localhost:5173\r\n"), kAppOk},
      {"a foreign host from another site: closed", Get("/", "evil.example", "Sec-Fetch-Site: cross-site\r\n"),
       "closed"},
      // Upgrade requests keep the handshake's rules (and no Host rule), whatever they lack.
      {"WebSocket upgrade", Get("/", "evil.example", "Connection: Upgrade\r\nUpgrade: websocket\r\n"), "upgrade"},
      {"only an Upgrade header", Get("/", "127.0.0.1", "Upgrade: h2c\r\n"), "upgrade"},
      {"only Connection: upgrade", Get("/", "127.0.0.1", "Connection: keep-alive, Upgrade\r\n"), "upgrade"},
      {"Connection: keep-alive is a page request", Get("/", "127.0.0.1", "Connection: keep-alive\r\n"), kIndexOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outcome(c.request), c.outcome);
  }
}

TEST(PageAnswerTest, HeadersAreExactlyTheseAndTheSameForHead) {
  constexpr std::string_view kPolicy =
      "Content-Security-Policy: default-src 'self'; connect-src 'self' ws://127.0.0.1:* ws://localhost:*; "
      "img-src 'self' data:; worker-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
      "frame-ancestors 'none'\r\n";
  const std::string common = "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
                             "Cross-Origin-Resource-Policy: same-origin\r\n" +
                             std::string(kPolicy) + "Connection: close\r\n\r\n";
  ws::HandshakeRequestReader get;
  ASSERT_EQ(get.OnReceive(Bytes(Get("/app.js"))), ws::HandshakeRequestReader::Progress::kComplete);
  EXPECT_EQ(AnswerPageRequest(get.head(), kPage)->head,
            "HTTP/1.1 200 OK\r\nContent-Type: text/javascript; charset=utf-8\r\nContent-Length: 11\r\n"
            "ETag: \"a1\"\r\nCache-Control: no-cache\r\n" + common);
  ws::HandshakeRequestReader head;
  ASSERT_EQ(head.OnReceive(Bytes(Get("/app.js", "localhost", "", "HEAD"))),
            ws::HandshakeRequestReader::Progress::kComplete);
  EXPECT_EQ(AnswerPageRequest(head.head(), kPage)->head, AnswerPageRequest(get.head(), kPage)->head);

  ws::HandshakeRequestReader missing;
  ASSERT_EQ(missing.OnReceive(Bytes(Get("/nope"))), ws::HandshakeRequestReader::Progress::kComplete);
  EXPECT_EQ(AnswerPageRequest(missing.head(), kPage)->head,
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 10\r\n"
            "Cache-Control: no-store\r\n" + common);

  ws::HandshakeRequestReader unchanged;
  ASSERT_EQ(unchanged.OnReceive(Bytes(Get("/", "localhost", "If-None-Match: \"i1\"\r\n"))),
            ws::HandshakeRequestReader::Progress::kComplete);
  EXPECT_EQ(AnswerPageRequest(unchanged.head(), kPage)->head,
            "HTTP/1.1 304 Not Modified\r\nETag: \"i1\"\r\nCache-Control: no-cache\r\n" + common);

  ws::HandshakeRequestReader live;
  ASSERT_EQ(live.OnReceive(Bytes(Get("/state.json?a"))), ws::HandshakeRequestReader::Progress::kComplete);
  EXPECT_EQ(AnswerPageRequest(live.head(), kPage, kLive)->head,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 3\r\n"
            "Cache-Control: no-store\r\n" + common);
}

}  // namespace
}  // namespace vantrel::http
