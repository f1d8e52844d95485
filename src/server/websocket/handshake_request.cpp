#include "server/websocket/handshake_request.hpp"

#include <algorithm>

#include "server/websocket/ascii.hpp"
#include "server/websocket/error.hpp"
#include "server/websocket/limits.hpp"

namespace vantrel::ws {
namespace {

bool IsFieldValueChar(unsigned char c) {
  return c == '\t' || (c >= 0x20 && c != 0x7F);  // visible ASCII, space, tab, obs-text
}

std::string_view TrimOptionalWhitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

const HeaderField* RequestHead::Find(std::string_view name) const {
  for (const HeaderField& field : fields) {
    if (EqualsIgnoringAsciiCase(field.name, name)) return &field;
  }
  return nullptr;
}

HandshakeRequestReader::Progress HandshakeRequestReader::OnReceive(std::span<const std::uint8_t> received) {
  if (progress_ != Progress::kNeedMore) return progress_;
  ++receives_;
  received_.append(reinterpret_cast<const char*>(received.data()), received.size());

  // The request may not exceed the total size limit.
  if (received_.size() > kMaxRequestBytes) return Refuse(Error::kRequestTooLarge);
  // The request may not take more than the limited number of receives.
  if (receives_ > kMaxReceives) return Refuse(Error::kTooManyReceives);
  // Past the first receives, the receives must average a minimum size.
  if (receives_ > kAverageCheckedAfterReceives && receives_ * kMinAverageReceiveBytes > received_.size()) {
    return Refuse(Error::kReceivesTooSmall);
  }
  return ParseCompleteLines();
}

HandshakeRequestReader::Progress HandshakeRequestReader::Refuse(std::error_code error) {
  error_ = error;
  progress_ = Progress::kRefused;
  return progress_;
}

HandshakeRequestReader::Progress HandshakeRequestReader::ParseCompleteLines() {
  for (;;) {
    // Bytes before scan_from_ hold no line feed: a long line is not searched again per receive.
    const std::size_t line_feed = received_.find('\n', std::max(line_start_, scan_from_));
    if (line_feed == std::string::npos) {
      scan_from_ = received_.size();
      return Progress::kNeedMore;
    }
    const std::string_view line(received_.data() + line_start_, line_feed - line_start_);
    const std::size_t next_line = line_feed + 1;

    // Every line ends with CR LF, and a CR appears nowhere else.
    if (line.empty() || line.back() != '\r' || line.find('\r') != line.size() - 1) {
      return Refuse(have_request_line_ ? Error::kMalformedHeaderField : Error::kMalformedRequestLine);
    }
    const std::string_view content = line.substr(0, line.size() - 1);
    line_start_ = next_line;

    if (!have_request_line_) {
      if (const std::error_code error = ParseRequestLine(content)) return Refuse(error);
      have_request_line_ = true;
      continue;
    }
    if (content.empty()) {
      // The client may not send anything before it has seen the response.
      if (next_line != received_.size()) return Refuse(Error::kDataAfterRequest);
      progress_ = Progress::kComplete;
      return progress_;
    }
    // The request may not carry more than the limited number of header fields.
    if (head_.fields.size() == kMaxHeaderFields) return Refuse(Error::kTooManyHeaderFields);
    if (const std::error_code error = ParseHeaderField(content)) return Refuse(error);
  }
}

std::error_code HandshakeRequestReader::ParseRequestLine(std::string_view line) {
  // method SP request-target SP HTTP-version, each part non-empty, single spaces.
  const std::size_t first_space = line.find(' ');
  if (first_space == std::string_view::npos) return Error::kMalformedRequestLine;
  const std::size_t second_space = line.find(' ', first_space + 1);
  if (second_space == std::string_view::npos) return Error::kMalformedRequestLine;
  const std::string_view method = line.substr(0, first_space);
  const std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
  const std::string_view version = line.substr(second_space + 1);

  if (method.empty() || target.empty()) return Error::kMalformedRequestLine;
  for (const char c : method) {
    if (!IsTokenChar(c)) return Error::kMalformedRequestLine;
  }
  for (const char c : target) {
    if (c <= 0x20 || c >= 0x7F) return Error::kMalformedRequestLine;  // visible ASCII only
  }
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !IsAsciiDigit(version[5]) || version[6] != '.' ||
      !IsAsciiDigit(version[7])) {
    return Error::kMalformedRequestLine;
  }
  if (version[5] != '1') return Error::kNotHttp1;

  head_.method = method;
  head_.target = target;
  head_.version = version;
  head_.version_minor = version[7] - '0';
  return {};
}

std::error_code HandshakeRequestReader::ParseHeaderField(std::string_view line) {
  // field-name ":" OWS field-value OWS; no whitespace before the colon, no line folding.
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return Error::kMalformedHeaderField;
  const std::string_view name = line.substr(0, colon);
  for (const char c : name) {
    if (!IsTokenChar(c)) return Error::kMalformedHeaderField;
  }
  const std::string_view value = TrimOptionalWhitespace(line.substr(colon + 1));
  for (const char c : value) {
    if (!IsFieldValueChar(static_cast<unsigned char>(c))) return Error::kMalformedHeaderField;
  }
  head_.fields.push_back(HeaderField{std::string(name), std::string(value)});
  return {};
}

}  // namespace vantrel::ws
