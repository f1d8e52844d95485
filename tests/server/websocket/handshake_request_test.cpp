#include "server/websocket/handshake_request.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/websocket/error.hpp"
#include "server/websocket/handshake_checks.hpp"
#include "server/websocket/handshake_response.hpp"
#include "server/websocket/feed_plans.hpp"

namespace vantrel::ws {
namespace {

using testing::AsSpan;
using Field = std::pair<std::string, std::string>;
using Progress = HandshakeRequestReader::Progress;

std::vector<Field> StandardFields() {
  return {{"Host", "127.0.0.1:12345"},
          {"Connection", "Upgrade"},
          {"Upgrade", "websocket"},
          {"Sec-WebSocket-Version", "13"},
          {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
}

std::vector<Field> Without(std::string_view name) {
  std::vector<Field> fields = StandardFields();
  std::erase_if(fields, [&](const Field& f) { return f.first == name; });
  return fields;
}

std::vector<Field> Replaced(std::string_view name, std::string value) {
  std::vector<Field> fields = StandardFields();
  for (Field& f : fields) {
    if (f.first == name) f.second = value;
  }
  return fields;
}

std::vector<Field> Plus(std::vector<Field> fields, std::vector<Field> more) {
  fields.insert(fields.end(), more.begin(), more.end());
  return fields;
}

std::string Request(const std::vector<Field>& fields, std::string_view request_line = "GET /stream HTTP/1.1") {
  std::string out(request_line);
  out += "\r\n";
  for (const auto& [name, value] : fields) out += name + ": " + value + "\r\n";
  return out + "\r\n";
}

std::vector<Field> ManyFields(std::size_t total) {
  std::vector<Field> fields = StandardFields();
  for (std::size_t i = fields.size(); i < total; ++i) fields.push_back({"X-Filler-" + std::to_string(i), "1"});
  return fields;
}

// Feeds the request in the given pieces, stops reading once the reader decides, then runs the
// upgrade rules with the default origin policy. An empty error means accepted.
std::error_code Decide(std::string_view request, const std::vector<std::size_t>& pieces) {
  HandshakeRequestReader reader;
  std::size_t offset = 0;
  for (const std::size_t piece : pieces) {
    const Progress progress = reader.OnReceive(AsSpan(request.substr(offset, piece)));
    offset += piece;
    if (progress == Progress::kRefused) return reader.error();
    if (progress == Progress::kComplete) {
      const OriginPolicy origins;
      auto upgrade = CheckUpgradeRequest(reader.head(), origins);
      return upgrade ? std::error_code{} : upgrade.error();
    }
  }
  return Error::kClosedDuringHandshake;  // the input ended before the request did
}

struct HandshakeCase {
  std::string name;
  std::string request;
  std::error_code expected;  // empty: accepted
};

std::vector<HandshakeCase> HandshakeCases() {
  return {
      {"any path with a query", Request(StandardFields(), "GET /a/b?c=d&e HTTP/1.1"), {}},
      {"connection token list", Request(Replaced("Connection", "keep-alive, Upgrade")), {}},
      {"connection token in odd case amid tabs", Request(Replaced("Connection", "close,\tUPGRADE")), {}},
      {"upgrade value in mixed case", Request(Replaced("Upgrade", "WebSocket")), {}},
      {"header names in any case", "GET / HTTP/1.1\r\nconnection: upgrade\r\nUPGRADE: websocket\r\n"
                                   "sec-websocket-version:13\r\nSEC-WEBSOCKET-KEY:  k \r\n\r\n", {}},
      {"subprotocol and compression offered", Request(Plus(StandardFields(), {{"Sec-WebSocket-Protocol", "chat"},
                                                 {"Sec-WebSocket-Extensions", "permessage-deflate"}})), {}},
      {"empty key value", Request(Replaced("Sec-WebSocket-Key", "")), {}},
      {"first of repeated headers counts", Request(Plus(StandardFields(), {{"Upgrade", "h2c"}})), {}},
      {"loopback origin", Request(Plus(StandardFields(), {{"Origin", "http://localhost:8080"}})), {}},
      {"HTTP/1.2", Request(StandardFields(), "GET / HTTP/1.2"), {}},
      {"124 header fields", Request(ManyFields(124)), {}},
      {"125 header fields", Request(ManyFields(125)), Error::kTooManyHeaderFields},
      {"larger than 65536 bytes", Request(Plus(StandardFields(), {{"X-Big", std::string(65536, 'x')}})),
       Error::kRequestTooLarge},
      {"bare line feed", "GET / HTTP/1.1\nHost: x\r\n\r\n", Error::kMalformedRequestLine},
      {"double space in request line", Request(StandardFields(), "GET  / HTTP/1.1"), Error::kMalformedRequestLine},
      {"control byte in target", Request(StandardFields(), "GET /\x01 HTTP/1.1"), Error::kMalformedRequestLine},
      {"no version", Request(StandardFields(), "GET /"), Error::kMalformedRequestLine},
      {"HTTP/2.0", Request(StandardFields(), "GET / HTTP/2.0"), Error::kNotHttp1},
      {"field without colon", "GET / HTTP/1.1\r\nUpgrade websocket\r\n\r\n", Error::kMalformedHeaderField},
      {"space before colon", "GET / HTTP/1.1\r\nUpgrade : websocket\r\n\r\n", Error::kMalformedHeaderField},
      {"folded line", "GET / HTTP/1.1\r\nUpgrade: websocket\r\n continued\r\n\r\n", Error::kMalformedHeaderField},
      {"stray CR in a value", "GET / HTTP/1.1\r\nUpgrade: web\rsocket\r\n\r\n", Error::kMalformedHeaderField},
      {"NUL in a value", std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), Error::kMalformedHeaderField},
      {"POST", Request(StandardFields(), "POST / HTTP/1.1"), Error::kMethodNotGet},
      {"method in lower case", Request(StandardFields(), "get / HTTP/1.1"), Error::kMethodNotGet},
      {"POST is checked before the headers", Request(Without("Connection"), "POST / HTTP/1.1"), Error::kMethodNotGet},
      {"HTTP/1.0", Request(StandardFields(), "GET / HTTP/1.0"), Error::kHttpVersionTooOld},
      {"no Connection", Request(Without("Connection")), Error::kNoConnectionUpgrade},
      {"Connection without upgrade token", Request(Replaced("Connection", "keep-alive, upgraded")),
       Error::kNoConnectionUpgrade},
      {"Connection with non-ASCII", Request(Replaced("Connection", "Upgrade \xC3\xA9")), Error::kNoConnectionUpgrade},
      {"no Upgrade", Request(Without("Upgrade")), Error::kNoUpgradeWebSocket},
      {"Upgrade with a second protocol", Request(Replaced("Upgrade", "websocket, h2c")), Error::kNoUpgradeWebSocket},
      {"version 8", Request(Replaced("Sec-WebSocket-Version", "8")), Error::kBadWebSocketVersion},
      {"no version header", Request(Without("Sec-WebSocket-Version")), Error::kBadWebSocketVersion},
      {"no key", Request(Without("Sec-WebSocket-Key")), Error::kNoWebSocketKey},
      {"foreign origin", Request(Plus(StandardFields(), {{"Origin", "https://example.com"}})),
       Error::kOriginNotAllowed},
      {"origin null", Request(Plus(StandardFields(), {{"Origin", "null"}})), Error::kOriginNotAllowed},
      {"origin checked after the other rules", Request(Plus(Without("Sec-WebSocket-Key"), {{"Origin", "null"}})),
       Error::kNoWebSocketKey},
  };
}

TEST(HandshakeRequestTest, DecidesEveryCaseAlikeWhateverThePieces) {
  for (const HandshakeCase& c : HandshakeCases()) {
    SCOPED_TRACE(c.name);
    // Fed one byte per receive, a request is refused at the 65th receive unless decided earlier.
    HandshakeRequestReader prefix;
    const bool decided_early =
        prefix.OnReceive(AsSpan(std::string_view(c.request).substr(0, 64))) != Progress::kNeedMore;
    for (const testing::FeedPlan& plan : testing::FeedPlans(c.request.size())) {
      SCOPED_TRACE(plan.name);
      const bool trickled = plan.name == "byte by byte" && !decided_early;
      EXPECT_EQ(Decide(c.request, plan.pieces), trickled ? Error::kReceivesTooSmall : c.expected);
    }
  }
}

TEST(HandshakeRequestTest, ReceiveLimitsHoldExactlyAtTheirBounds) {
  // 65 receives of one byte each: 65 * 128 exceeds 65 bytes.
  EXPECT_EQ(Decide(Request(StandardFields()), std::vector<std::size_t>(65, 1)), Error::kReceivesTooSmall);
  // A request of exactly 65536 bytes in 512 receives of 128 bytes passes every limit.
  const std::string base = Request(Plus(StandardFields(), {{"X-Pad", ""}}));
  const std::string exact = Request(Plus(StandardFields(), {{"X-Pad", std::string(65536 - base.size(), 'p')}}));
  ASSERT_EQ(exact.size(), 65536u);
  EXPECT_EQ(Decide(exact, std::vector<std::size_t>(512, 128)), std::error_code{});
  // One byte more, whatever the pieces, is too large.
  const std::string over = Request(Plus(StandardFields(), {{"X-Pad", std::string(65537 - base.size(), 'p')}}));
  std::vector<std::size_t> pieces(512, 128);
  pieces.push_back(1);
  EXPECT_EQ(Decide(over, pieces), Error::kRequestTooLarge);
}

TEST(HandshakeRequestTest, RefusesOnlyDataAlreadyReceivedBehindTheRequest) {
  const std::string request = Request(StandardFields());
  const std::string with_frame = request + "\x82\x80\x00\x00\x00\x00";
  EXPECT_EQ(Decide(with_frame, {with_frame.size()}), Error::kDataAfterRequest);
  EXPECT_EQ(Decide(with_frame, {request.size() + 1, 5}), Error::kDataAfterRequest);
  // Bytes that arrive in a later receive are not read during the handshake at all.
  EXPECT_EQ(Decide(with_frame, {request.size(), 6}), std::error_code{});
}

TEST(HandshakeRequestTest, ResponseIsExactlyTheUpgradeBlock) {
  EXPECT_EQ(BuildHandshakeResponse("HTTP/1.1", "dGhlIHNhbXBsZSBub25jZQ=="),
            "HTTP/1.1 101 Switching Protocols\r\n"
            "connection: Upgrade\r\n"
            "upgrade: websocket\r\n"
            "sec-websocket-accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
            "\r\n");
}

}  // namespace
}  // namespace vantrel::ws
