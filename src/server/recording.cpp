#include "server/recording.hpp"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "common/byte_order.hpp"
#include "common/path_text.hpp"
#include "server/server_counters.hpp"

namespace vantrel {

namespace {
constexpr std::string_view kCaptureHeader = "vantrel-capture/2\n";
constexpr std::string_view kStandStillsHeader = "vantrel-capture/4\n";
constexpr std::uint8_t kSegmentMark = 0xFF;
// A stand-still note: the mark, then the wall clock in ms since the Unix epoch, the stream's clock
// in ns and how long in ns, 8 bytes each, big-endian.
constexpr std::uint8_t kStandStillMark = 0xFD;
constexpr std::size_t kStandStillBlockSize = 25;

void AppendStandStill(std::vector<std::uint8_t>& out, const StandStill& note) {
  std::array<std::uint8_t, kStandStillBlockSize> block{kStandStillMark};
  StoreBigEndian64(block.data() + 1, static_cast<std::uint64_t>(note.at_unix_ms));
  StoreBigEndian64(block.data() + 9, note.at_stream_nanos);
  StoreBigEndian64(block.data() + 17, note.nanos);
  out.insert(out.end(), block.begin(), block.end());
}
}  // namespace

// What the writer thread and the recording's owner share.
struct Recording::Writer {
  // The queue's receiving end needs a runtime to wake a waiting task; the writer never waits
  // on it (it takes what is queued on its own beat), so this one never runs.
  asio::io_context home{1};
  RecordReceiver queue;
  std::unique_ptr<RecordingFile> file;
  std::string path;
  std::int64_t since_unix_ms = 0;
  RecordingFailureReport report;
  std::chrono::milliseconds period{};
  std::atomic<std::uint64_t> bytes{0};
  std::shared_ptr<const StandStillLog> stand_stills;
  std::uint64_t stand_stills_seen = 0;

  std::mutex mutex;
  std::condition_variable changed;
  // Set once the file has its name: until then the writer leaves the file alone, and a stop
  // before it abandons the recording (the new file removed, nothing reported).
  bool under_way = false;
  bool stop = false;
  bool ended = false;

  // Records taken and not yet written, and where each ends in `pending`.
  std::vector<std::uint8_t> pending;
  std::vector<std::size_t> record_ends;

  // Takes every queued record; false when the queue overflowed.
  bool Take() {
    for (;;) {
      Taken taken = queue.TryReceive();
      if (taken.status == TakeStatus::kOverflowed) return false;
      if (taken.status != TakeStatus::kRecord) return true;
      const std::span<const std::uint8_t> record = taken.record.bytes();
      pending.insert(pending.end(), record.begin(), record.end());
      record_ends.push_back(pending.size());
    }
  }

  // The probe's notes since the last pass, after the records taken with them.
  void TakeStandStills() {
    if (!stand_stills) return;
    for (const StandStill& note : stand_stills->Since(stand_stills_seen)) {
      AppendStandStill(pending, note);
      record_ends.push_back(pending.size());
    }
  }

  // Writes what was taken; the failure's reason when it could not.
  std::optional<std::string> WritePending() {
    if (pending.empty()) return std::nullopt;
    std::size_t written = 0;
    std::optional<std::string> failure = file->Write(pending, written);
    if (failure) {
      // Whole records only: the part of a record that reached the file is cut off again, after
      // every failure, since a failed call may have left more than it says it wrote.
      std::size_t whole = 0;
      for (const std::size_t end : record_ends) {
        if (end > written) break;
        whole = end;
      }
      file->CutTo(bytes.load() + whole);
      bytes.fetch_add(whole);
    } else {
      bytes.fetch_add(pending.size());
    }
    pending.clear();
    record_ends.clear();
    return failure;
  }

  void Run() {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [this] { return under_way || stop; });
      if (!under_way) {
        file.reset();
        ended = true;
        changed.notify_all();
        return;
      }
    }
    std::optional<std::string> failure;
    for (bool last = false; !last;) {
      {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, period, [this] { return stop; });
        last = stop;
      }
      if (!Take()) {
        failure = "the disk did not keep up with the stream: " + std::to_string(record_ends.size()) +
                  " records waited to be written and the queue was full";
        (void)WritePending();
        break;
      }
      TakeStandStills();
      failure = WritePending();
      if (failure) break;
    }
    queue.Release();  // the fan-out drops the tap at its next pass
    file.reset();
    {
      std::lock_guard lock(mutex);
      ended = true;
      changed.notify_all();
    }
    // After it has ended: a report that waits (a dialog) holds up no stop and no new recording.
    if (failure && report) {
      report("Recording to " + path + " stopped: " + *failure +
             ".\n\nThe file keeps every whole record written before; the stream goes on.");
    }
  }
};

Expected<std::shared_ptr<Recording>, std::string> Recording::Start(const std::filesystem::path& path,
                                                                   ExistingFile existing,
                                                                   RecordingFailureReport report, RecordSender& tap,
                                                                   RecordingOptions options) {
  const std::string shown = PathForDisplay(path);
  const auto refuse = [&shown](const std::string& reason) {
    return Unexpected{"Cannot record to " + shown + ": " + reason};
  };
  // From here on, a file given up on is removed as its owner goes.
  auto opened = options.open(path, existing);
  if (!opened) return refuse(opened.error());
  auto writer = std::make_shared<Writer>();
  writer->file = std::move(*opened);
  writer->path = shown;
  writer->since_unix_ms = UnixMillisNow();
  writer->report = std::move(report);
  writer->period = options.write_period;
  writer->stand_stills = std::move(options.stand_stills);
  // Only what the computer does from now on.
  if (writer->stand_stills) (void)writer->stand_stills->Since(writer->stand_stills_seen);

  const std::string_view header = writer->stand_stills ? kStandStillsHeader : kCaptureHeader;
  std::vector<std::uint8_t> head(header.begin(), header.end());
  head.push_back(kSegmentMark);
  std::array<std::uint8_t, 8> start{};
  StoreBigEndian64(start.data(), static_cast<std::uint64_t>(writer->since_unix_ms));
  head.insert(head.end(), start.begin(), start.end());
  std::size_t written = 0;
  if (auto failure = writer->file->Write(head, written)) return refuse(*failure);
  writer->bytes = head.size();

  RecordChannelOptions channel;
  channel.capacity = options.queue_records;
  auto [sender, receiver] = MakeRecordChannel(writer->home.get_executor(), std::move(channel));
  writer->queue = std::move(receiver);
  if (!options.start_thread([writer] { writer->Run(); })) {
    return refuse("no thread could be started to write it");
  }
  // Only now, with the head written and the writer running, does the new file take the name:
  // an old file there is never lost for a recording that did not start.
  if (auto failure = writer->file->TakeTargetName()) {
    std::unique_lock lock(writer->mutex);
    writer->stop = true;
    writer->changed.notify_all();
    writer->changed.wait(lock, [&writer] { return writer->ended; });
    return refuse(*failure);
  }
  {
    std::lock_guard lock(writer->mutex);
    writer->under_way = true;
    writer->changed.notify_all();
  }
  tap = std::move(sender);
  std::shared_ptr<Recording> recording(new Recording());
  recording->writer_ = std::move(writer);
  return recording;
}

void Recording::Stop() {
  std::unique_lock lock(writer_->mutex);
  writer_->stop = true;
  writer_->changed.notify_all();
  writer_->changed.wait(lock, [this] { return writer_->ended; });
}

bool Recording::Ended() const {
  std::lock_guard lock(writer_->mutex);
  return writer_->ended;
}

RecordingStatus Recording::Status() const {
  return RecordingStatus{writer_->path, writer_->bytes.load(), writer_->since_unix_ms};
}

Recording::~Recording() = default;

}  // namespace vantrel
