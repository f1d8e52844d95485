#include "server/server_status.hpp"

#include <cmath>
#include <cstdio>

#include "common/json_text.hpp"

namespace vantrel {

namespace {

template <typename Number>
void AppendNumber(std::string& out, Number value) {
  out += std::to_string(value);
}

void AppendKinds(std::string& out, const KindCounts& counts) {
  out += "{\"frame\":";
  AppendNumber(out, counts[0]);
  out += ",\"mouse\":";
  AppendNumber(out, counts[1]);
  out += ",\"raw_mouse\":";
  AppendNumber(out, counts[2]);
  out += '}';
}

void AppendSeconds(std::string& out, double seconds) {
  // Milliseconds are as fine as the history's times get.
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", std::isfinite(seconds) && seconds > 0 ? seconds : 0.0);
  out += text;
}

}  // namespace

std::string StatusJson(const ServerStatus& status) {
  std::string out = "{\"product\":\"vantrel\",\"version\":";
  AppendJsonString(out, status.version);
  out += ",\"running_since_unix_ms\":";
  AppendNumber(out, status.running_since_unix_ms);
  out += ",\"clients\":";
  AppendNumber(out, status.clients);
  out += ",\"records_sent\":";
  AppendKinds(out, status.records_sent);
  out += ",\"records_dropped\":{\"no_client\":";
  AppendNumber(out, status.records_no_client);
  out += ",\"client_queue_bound\":";
  AppendNumber(out, status.records_lost_at_queue_bound);
  out += ",\"hand_off_full\":";
  AppendKinds(out, status.hand_off_full);
  out += "},\"clients_dropped_at_queue_bound\":";
  AppendNumber(out, status.clients_dropped_at_queue_bound);
  out += ",\"clients_refused_at_limit\":";
  AppendNumber(out, status.clients_refused_at_limit);
  out += ",\"hook_reinstalls\":[";
  for (std::size_t i = 0; i < status.hook_reinstalls.size(); ++i) {
    const HookReinstall& reinstall = status.hook_reinstalls[i];
    if (i != 0) out += ',';
    out += "{\"at_unix_ms\":";
    AppendNumber(out, reinstall.at_unix_ms);
    out += ",\"at_stream_nanos\":";
    AppendNumber(out, reinstall.at_stream_nanos);
    out += ",\"silent_ms\":";
    AppendNumber(out, reinstall.silent_ms);
    out += '}';
  }
  out += "],\"accepting_paused\":";
  if (status.accepting_paused) {
    out += "{\"since_unix_ms\":";
    AppendNumber(out, status.accepting_paused->since_unix_ms);
    out += ",\"reason\":";
    AppendJsonString(out, status.accepting_paused->reason);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"recording\":";
  if (status.recording) {
    out += "{\"file\":";
    AppendJsonString(out, status.recording->file);
    out += ",\"bytes\":";
    AppendNumber(out, status.recording->bytes);
    out += ",\"since_unix_ms\":";
    AppendNumber(out, status.recording->since_unix_ms);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"history\":{\"limit_seconds\":";
  AppendNumber(out, status.history_limit_seconds);
  out += ",\"held_seconds\":";
  AppendSeconds(out, status.history_held_seconds);
  out += ",\"held_bytes\":";
  AppendNumber(out, status.history_held_bytes);
  out += "},\"raw_input\":";
  out += status.raw_input ? "true" : "false";
  out += ",\"admin_focus\":";
  out += status.admin_focus ? "true" : "false";
  out += '}';
  return out;
}

}  // namespace vantrel
