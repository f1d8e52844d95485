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

// Microseconds are as fine as the probe's clock reads are worth.
void AppendMillis(std::string& out, std::uint64_t nanos) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(nanos) / 1e6);
  out += text;
}

void AppendSeconds(std::string& out, double seconds) {
  // Milliseconds are as fine as the history's times get.
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", std::isfinite(seconds) && seconds > 0 ? seconds : 0.0);
  out += text;
}

// Appends one object's fields, each a name and a writer of its value, in order.
class JsonObject {
 public:
  explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
  ~JsonObject() { out_ += '}'; }
  JsonObject(const JsonObject&) = delete;
  JsonObject& operator=(const JsonObject&) = delete;

  std::string& Field(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    AppendJsonString(out_, name);
    out_ += ':';
    return out_;
  }
  template <typename Value>
  void Number(std::string_view name, Value value) {
    AppendNumber(Field(name), value);
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// The kinds' names, as the kinds' objects spell them.
std::string_view KindName(CountedKind kind) {
  switch (kind) {
    case CountedKind::kFrame:
      return "frame";
    case CountedKind::kMouse:
      return "mouse";
    case CountedKind::kRawMouse:
      return "raw_mouse";
  }
  return "mouse";
}

void AppendKindsObject(std::string& out, const KindCounts& counts) {
  JsonObject kinds(out);
  kinds.Number("frame", counts[0]);
  kinds.Number("mouse", counts[1]);
  kinds.Number("raw_mouse", counts[2]);
}

}  // namespace

std::string StatusJson(const ServerStatus& status) {
  std::string out;
  {
    JsonObject top(out);
    AppendJsonString(top.Field("product"), "vantrel");
    AppendJsonString(top.Field("version"), status.version);
    top.Number("running_since_unix_ms", status.running_since_unix_ms);
    top.Number("clients", status.clients);
    AppendKindsObject(top.Field("records_sent"), status.records_sent);
    {
      JsonObject dropped(top.Field("records_dropped"));
      dropped.Number("no_client", status.records_no_client);
      dropped.Number("client_queue_bound", status.records_lost_at_queue_bound);
      AppendKindsObject(dropped.Field("hand_off_full"), status.hand_off_full);
    }
    top.Field("hand_off_drop_runs") += '[';
    for (std::size_t i = 0; i < status.hand_off_drop_runs.size(); ++i) {
      if (i != 0) out += ',';
      const HandOffDropRun& run = status.hand_off_drop_runs[i];
      JsonObject entry(out);
      AppendJsonString(entry.Field("kind"), KindName(run.kind));
      entry.Number("records", run.records);
      entry.Number("at_unix_ms", run.at_unix_ms);
      entry.Number("since_stream_nanos", run.since_stream_nanos);
      entry.Number("at_stream_nanos", run.at_stream_nanos);
    }
    out += ']';
    top.Number("hand_off_holds_over_1ms", status.hand_off_holds_over_1ms);
    top.Number("clients_dropped_at_queue_bound", status.clients_dropped_at_queue_bound);
    top.Number("clients_refused_at_limit", status.clients_refused_at_limit);
    top.Field("hook_reinstalls") += '[';
    for (std::size_t i = 0; i < status.hook_reinstalls.size(); ++i) {
      if (i != 0) out += ',';
      JsonObject reinstall(out);
      reinstall.Number("at_unix_ms", status.hook_reinstalls[i].at_unix_ms);
      reinstall.Number("at_stream_nanos", status.hook_reinstalls[i].at_stream_nanos);
      reinstall.Number("silent_ms", status.hook_reinstalls[i].silent_ms);
    }
    out += ']';
    top.Field("computer_stood_still") += '[';
    for (std::size_t i = 0; i < status.computer_stood_still.size(); ++i) {
      if (i != 0) out += ',';
      const StandStill& note = status.computer_stood_still[i];
      JsonObject stood(out);
      stood.Number("at_unix_ms", note.at_unix_ms);
      stood.Number("at_stream_nanos", note.at_stream_nanos);
      AppendMillis(stood.Field("millis"), note.nanos);
    }
    out += ']';
    if (status.accepting_paused) {
      JsonObject pause(top.Field("accepting_paused"));
      pause.Number("since_unix_ms", status.accepting_paused->since_unix_ms);
      AppendJsonString(pause.Field("reason"), status.accepting_paused->reason);
    } else {
      top.Field("accepting_paused") += "null";
    }
    if (status.recording) {
      JsonObject recording(top.Field("recording"));
      AppendJsonString(recording.Field("file"), status.recording->file);
      recording.Number("bytes", status.recording->bytes);
      recording.Number("since_unix_ms", status.recording->since_unix_ms);
    } else {
      top.Field("recording") += "null";
    }
    {
      JsonObject history(top.Field("history"));
      history.Number("limit_seconds", status.history_limit_seconds);
      AppendSeconds(history.Field("held_seconds"), status.history_held_seconds);
      history.Number("held_bytes", status.history_held_bytes);
    }
    top.Field("raw_input") += status.raw_input ? "true" : "false";
    top.Field("admin_focus") += status.admin_focus ? "true" : "false";
  }
  return out;
}

}  // namespace vantrel
