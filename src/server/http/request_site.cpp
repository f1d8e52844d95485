#include "server/http/request_site.hpp"

#include "server/websocket/ascii.hpp"

namespace vantrel::http {

RequestSite JudgeRequestSite(const ws::RequestHead& request, const ws::OriginPolicy& origins) {
  bool has_origin = false;
  for (const ws::HeaderField& field : request.fields) {
    if (!ws::EqualsIgnoringAsciiCase(field.name, "Origin")) continue;
    if (!origins.Admits(field.value)) return RequestSite::kForeignOrigin;
    has_origin = true;
  }
  if (has_origin) return RequestSite::kAdmitted;
  for (const ws::HeaderField& field : request.fields) {
    if (!ws::EqualsIgnoringAsciiCase(field.name, "Sec-Fetch-Site")) continue;
    // Tokens of a structured field: compared as written.
    if (field.value != "same-origin" && field.value != "none") return RequestSite::kForeignFetchSite;
  }
  return RequestSite::kAdmitted;
}

}  // namespace vantrel::http
