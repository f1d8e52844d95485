#pragma once

#include "server/websocket/handshake_request.hpp"
#include "server/websocket/origin_policy.hpp"

namespace vantrel::http {

// Where a request comes from, as the browser that sent it says, and whether that may reach the
// server at all. Refused requests get 403 before any route or file is looked at: a foreign page
// cannot read an answer, but without this it could still make the server work for it (copy the
// history, say) and time the answer.
enum class RequestSite {
  kAdmitted,
  kForeignOrigin,     // an Origin field the stream's rule does not admit
  kForeignFetchSite,  // no Origin, and a Sec-Fetch-Site other than same-origin or none
};

// The rule, in order:
// - An Origin field is judged by the stream's rule (`origins`): loopback pages, native clients and
//   --allow-origin's origins. An admitted Origin passes whatever Sec-Fetch-Site says, because a
//   page on an allowed origin (or on another loopback port) is same-site or cross-site by the
//   browser's measure, and reading the server from there is what allowing it is for.
// - Without Origin (a browser's plain GET: a link, an image, a no-cors fetch), Sec-Fetch-Site
//   must be "same-origin" or "none" (typed, a bookmark); "same-site" is refused too, since another
//   port of this host is another origin.
// - A request with neither field (a native tool, a script) passes.
// Every occurrence of a repeated field must pass, so that no reading of the head admits more.
[[nodiscard]] RequestSite JudgeRequestSite(const ws::RequestHead& request, const ws::OriginPolicy& origins);

}  // namespace vantrel::http
