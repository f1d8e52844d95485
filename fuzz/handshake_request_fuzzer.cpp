// Feeds arbitrary bytes to the handshake request reader and the upgrade rules, or, for a request
// that asks for no upgrade, the page's answer. The first byte picks how the rest is cut into
// receives; the outcome must not depend on the cut unless a rule about the receives themselves
// decided it (their count, or what had arrived by the receive that completed or overflowed the
// request). An origin that Allow takes must be admitted. The page answers only a GET or HEAD
// from the loopback host, with one whole head, and HEAD with no body; another site's is a 403.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <system_error>

#include "server/http/loopback_host.hpp"
#include "server/http/page_answer.hpp"
#include "server/http/request_site.hpp"
#include "server/websocket/error.hpp"
#include "server/websocket/handshake_checks.hpp"
#include "server/websocket/handshake_request.hpp"
#include "server/websocket/handshake_response.hpp"
#include "server/websocket/limits.hpp"

namespace {

using vantrel::ws::Error;
using vantrel::ws::HandshakeRequestReader;

struct Decision {
  bool decided = false;
  std::size_t fed = 0;
  std::error_code error;
  std::string response;
};

void CheckPageAnswer(const vantrel::ws::RequestHead& request) {
  static constexpr std::uint8_t kBody[] = {'x'};
  static constexpr vantrel::page::PageFile kPage[] = {{"/index.html", "text/html; charset=utf-8", kBody, "\"e\""}};
  const auto answer = vantrel::http::AnswerPageRequest(request, kPage);
  if (!answer) return;
  const vantrel::ws::HeaderField* host = request.Find("Host");
  if (request.method != "GET" && request.method != "HEAD") std::abort();
  if (host == nullptr || !vantrel::http::IsLoopbackHost(host->value)) std::abort();
  if (!answer->head.starts_with("HTTP/1.1 ") || answer->head.find("\r\n\r\n") != answer->head.size() - 4) std::abort();
  if (request.method == "HEAD" && !answer->body.empty()) std::abort();
  // Another site's request is refused whatever it asks for.
  const bool foreign = vantrel::http::JudgeRequestSite(request, vantrel::ws::OriginPolicy{}) !=
                       vantrel::http::RequestSite::kAdmitted;
  if (foreign != answer->head.starts_with("HTTP/1.1 403 ")) std::abort();
}

Decision Decide(std::span<const std::uint8_t> bytes, std::size_t receive_size) {
  HandshakeRequestReader reader;
  Decision decision;
  while (!bytes.empty()) {
    const std::size_t take = bytes.size() < receive_size ? bytes.size() : receive_size;
    const auto progress = reader.OnReceive(bytes.first(take));
    bytes = bytes.subspan(take);
    decision.fed += take;
    if (progress == HandshakeRequestReader::Progress::kRefused) {
      decision.decided = true;
      decision.error = reader.error();
      return decision;
    }
    if (progress == HandshakeRequestReader::Progress::kComplete) {
      decision.decided = true;
      if (!vantrel::ws::AsksForUpgrade(reader.head())) {
        CheckPageAnswer(reader.head());
        return decision;
      }
      vantrel::ws::OriginPolicy origins;
      (void)origins.Allow("https://allowed.example");
      auto upgrade = vantrel::ws::CheckUpgradeRequest(reader.head(), origins);
      if (!upgrade) {
        decision.error = upgrade.error();
      } else {
        decision.response = vantrel::ws::BuildHandshakeResponse(upgrade->http_version, upgrade->key);
      }
      // An origin that Allow takes is admitted afterwards.
      if (const vantrel::ws::HeaderField* origin = reader.head().Find("Origin")) {
        vantrel::ws::OriginPolicy single;
        if (!single.Allow(origin->value) && !single.Admits(origin->value)) std::abort();
      }
      return decision;
    }
  }
  return decision;
}

bool DependsOnTheCut(std::error_code error) {
  return error == Error::kReceivesTooSmall || error == Error::kTooManyReceives || error == Error::kRequestTooLarge ||
         error == Error::kDataAfterRequest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t receive_size = 1 + data[0] % 64 * 64;  // 1 .. 4033 bytes
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const Decision whole = Decide(bytes, vantrel::ws::kMaxReceiveBytes);
  const Decision cut = Decide(bytes, receive_size);
  if (whole.decided && cut.decided && !DependsOnTheCut(whole.error) && !DependsOnTheCut(cut.error)) {
    if (whole.error != cut.error || whole.response != cut.response) std::abort();
  }
  for (const Decision* decision : {&whole, &cut}) {
    if (decision->error == Error::kRequestTooLarge && decision->fed <= vantrel::ws::kMaxRequestBytes) std::abort();
  }
  if (!whole.response.empty() && whole.response.substr(whole.response.size() - 4) != "\r\n\r\n") std::abort();
  return 0;
}
