#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vantrel::ws {

struct HeaderField {
  std::string name;
  std::string value;  // without the surrounding optional whitespace
};

// The parsed head of an HTTP/1.x request: its request line and header fields, in order.
struct RequestHead {
  std::string method;
  std::string target;
  std::string version;  // as written, e.g. "HTTP/1.1"
  int version_minor = 0;
  std::vector<HeaderField> fields;

  // The first field with this name (names compared ignoring ASCII case), or null.
  [[nodiscard]] const HeaderField* Find(std::string_view name) const;
};

// Reads the opening handshake request from the bytes of successive receives, enforcing the
// handshake limits and the HTTP/1.x request syntax as the lines arrive. Free of I/O: the
// caller moves bytes from the socket, one receive (at most kMaxReceiveBytes) per call.
class HandshakeRequestReader {
 public:
  enum class Progress { kNeedMore, kComplete, kRefused };

  [[nodiscard]] Progress OnReceive(std::span<const std::uint8_t> received);

  // Valid once OnReceive returned kComplete.
  [[nodiscard]] const RequestHead& head() const { return head_; }
  // The rule that refused the request, once OnReceive returned kRefused.
  [[nodiscard]] std::error_code error() const { return error_; }

 private:
  Progress Refuse(std::error_code error);
  Progress ParseCompleteLines();
  [[nodiscard]] std::error_code ParseRequestLine(std::string_view line);
  [[nodiscard]] std::error_code ParseHeaderField(std::string_view line);

  std::string received_;
  std::size_t line_start_ = 0;  // where the first line not yet parsed begins
  std::size_t scan_from_ = 0;   // where the search for its line feed goes on
  std::size_t receives_ = 0;
  bool have_request_line_ = false;
  RequestHead head_;
  Progress progress_ = Progress::kNeedMore;
  std::error_code error_;
};

}  // namespace vantrel::ws
