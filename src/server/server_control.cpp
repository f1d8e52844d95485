#include "server/server_control.hpp"

#include <utility>

#include "common/path_text.hpp"

namespace vantrel {

std::optional<std::uint16_t> ServerControl::WaitUntilListening() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return port_.has_value() || ended_; });
  return port_;
}

bool ServerControl::WaitUntilEnded(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return ended_; });
}

void ServerControl::Stop() {
  std::lock_guard lock(mutex_);
  stop_requested_ = true;
  if (stop_) stop_();
}

void ServerControl::NotifyListening(std::uint16_t port) {
  {
    std::lock_guard lock(mutex_);
    port_ = port;
  }
  changed_.notify_all();
}

void ServerControl::NotifyEnded() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

void ServerControl::SetStopHandler(std::function<void()> stop) {
  std::lock_guard lock(mutex_);
  stop_ = std::move(stop);
  if (stop_ && stop_requested_) stop_();
}

void ServerControl::SetTapHandler(std::function<void(RecordSender)> attach) {
  std::lock_guard lock(mutex_);
  attach_tap_ = std::move(attach);
  if (!attach_tap_) return;
  for (RecordSender& tap : waiting_taps_) attach_tap_(std::move(tap));
  waiting_taps_.clear();
}

Expected<void, std::string> ServerControl::StartRecording(const std::filesystem::path& path, ExistingFile existing,
                                                         RecordingFailureReport report, RecordingOptions options) {
  {
    std::lock_guard lock(mutex_);
    if (recording_starting_) return Unexpected{"Cannot record to " + PathForDisplay(path) + ": another recording is starting"};
    if (recording_ && !recording_->Ended()) {
      return Unexpected{"Cannot record to " + PathForDisplay(path) + ": a recording to " + recording_->Status().file +
                        " is under way"};
    }
    recording_starting_ = true;
  }
  RecordSender tap;
  auto started = vantrel::Recording::Start(path, existing, std::move(report), tap, std::move(options));
  std::lock_guard lock(mutex_);
  recording_starting_ = false;
  if (!started) return Unexpected{std::move(started).error()};
  recording_ = std::move(*started);
  if (attach_tap_) {
    attach_tap_(std::move(tap));
  } else {
    waiting_taps_.push_back(std::move(tap));
  }
  return {};
}

void ServerControl::StopRecording() {
  std::shared_ptr<vantrel::Recording> recording;
  {
    std::lock_guard lock(mutex_);
    recording = std::move(recording_);
  }
  // Outside the lock: the writer may take a while to write what is queued.
  if (recording) recording->Stop();
}

std::optional<RecordingStatus> ServerControl::RecordingNow() {
  std::lock_guard lock(mutex_);
  if (!recording_ || recording_->Ended()) return std::nullopt;
  return recording_->Status();
}

}  // namespace vantrel
