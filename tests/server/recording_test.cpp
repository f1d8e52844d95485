// Recording the stream to a capture file through the server's control, beside its clients.
#include "server/recording.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/byte_order.hpp"
#include "common/stand_still_log.hpp"
#include "server/server_counters.hpp"
#include "test_server.hpp"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kHeader = "vantrel-capture/2\n";
constexpr std::size_t kHeadBytes = kHeader.size() + 9;

// What a capture file holds: its segment's start and its records' mouse sequences and frames.
struct ReadBack {
  bool well_formed = false;
  std::int64_t start_unix_ms = 0;
  std::vector<std::uint32_t> sequences;
  std::size_t frames = 0;
};

ReadBack Read(const std::vector<std::uint8_t>& bytes) {
  ReadBack back;
  if (bytes.size() < kHeadBytes || !std::equal(kHeader.begin(), kHeader.end(), bytes.begin()) ||
      bytes[kHeader.size()] != 0xFF) {
    return back;
  }
  back.start_unix_ms = static_cast<std::int64_t>(LoadBigEndian64(bytes.data() + kHeader.size() + 1));
  for (std::size_t at = kHeadBytes; at < bytes.size();) {
    const std::size_t length = RecordLengthForTag(bytes[at]);
    if (length == 0 || at + length > bytes.size()) return back;
    if (bytes[at] == kMouseRecordTag) {
      back.sequences.push_back(LoadBigEndian32(bytes.data() + at + mouse_record_offset::kTimeMillis));
    } else {
      ++back.frames;
    }
    at += length;
  }
  back.well_formed = true;
  return back;
}

std::uint64_t Sent(TestServer& server) {
  const KindCounts sent = server.control().counters()->Sent();
  return sent[0] + sent[1] + sent[2];
}

// Emits `count` mouse records numbered from `next` with a frame after every tenth, and waits
// until the Broadcaster has fanned them all out.
void EmitAndFanOut(TestServer& server, std::uint32_t& next, std::uint32_t count) {
  const std::uint64_t goal = Sent(server) + count + count / 10;
  for (std::uint32_t i = 0; i < count; ++i) {
    server.EmitMouse(next++);
    if (next % 10 == 0) server.EmitFrame();
  }
  ASSERT_TRUE(WaitFor([&] { return Sent(server) == goal; }, 20s));
}

// A file in memory, shared with the test, that can be told to fail past a size or to hold its
// writer until released.
struct FakeDisk {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::uint8_t> bytes;
  std::size_t room = SIZE_MAX;
  bool hold = false;
  bool holding = false;
  std::vector<std::string> reports;

  class File final : public RecordingFile {
   public:
    explicit File(FakeDisk& disk) : disk_(disk) {}
    std::optional<std::string> Write(std::span<const std::uint8_t> bytes, std::size_t& written) override {
      std::unique_lock lock(disk_.mutex);
      if (disk_.hold && disk_.bytes.size() >= kHeadBytes) {
        disk_.holding = true;
        disk_.changed.notify_all();
        disk_.changed.wait(lock, [this] { return !disk_.hold; });
      }
      written = std::min(bytes.size(), disk_.room - std::min(disk_.room, disk_.bytes.size()));
      disk_.bytes.insert(disk_.bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(written));
      if (written < bytes.size()) return "No space left on device (os error 28)";
      return std::nullopt;
    }
    void CutTo(std::uint64_t size) override {
      std::lock_guard lock(disk_.mutex);
      disk_.bytes.resize(size);
    }

   private:
    FakeDisk& disk_;
  };

  RecordingOptions Options(std::size_t queue_records = kRecordingQueueRecords) {
    RecordingOptions options;
    options.queue_records = queue_records;
    options.open = [this](const std::string&) -> Expected<std::unique_ptr<RecordingFile>, std::string> {
      return std::unique_ptr<RecordingFile>(std::make_unique<File>(*this));
    };
    return options;
  }
  RecordingFailureReport Report() {
    return [this](const std::string& text) {
      std::lock_guard lock(mutex);
      reports.push_back(text);
      changed.notify_all();
    };
  }
  std::vector<std::uint8_t> Bytes() {
    std::lock_guard lock(mutex);
    return bytes;
  }
  std::vector<std::string> Reports() {
    std::lock_guard lock(mutex);
    return reports;
  }
};

TEST(RecordingTest, AFileGetsEveryRecordFromItsStartToItsStopExactlyAsSent) {
  TestServer server;
  ASSERT_TRUE(server.port());
  std::uint32_t next = 0;
  EmitAndFanOut(server, next, 500);  // before the recording: not in it
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vantrel-recording-" + std::to_string(std::random_device{}()) + ".vcap");
  const std::int64_t before = UnixMillisNow();
  ASSERT_TRUE(server.control().StartRecording(path.string(), nullptr).has_value());
  EXPECT_FALSE(server.control().StartRecording(path.string() + "2", nullptr).has_value());
  const std::uint32_t first = next;
  EmitAndFanOut(server, next, 20000);
  ASSERT_TRUE(server.control().RecordingNow().has_value());
  server.control().StopRecording();
  EXPECT_FALSE(server.control().RecordingNow().has_value());

  std::vector<std::uint8_t> bytes;
  {
    // Closed before the removal: Windows removes no file that is still open.
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), {});
  }
  std::filesystem::remove(path);
  const ReadBack back = Read(bytes);
  ASSERT_TRUE(back.well_formed);
  EXPECT_GE(back.start_unix_ms, before);
  EXPECT_LE(back.start_unix_ms, UnixMillisNow());
  ASSERT_EQ(back.sequences.size(), next - first);
  for (std::size_t i = 0; i < back.sequences.size(); ++i) ASSERT_EQ(back.sequences[i], first + i);
  EXPECT_EQ(back.frames, 2000u);
  EXPECT_EQ(bytes.size(), kHeadBytes + 20000 * kMouseRecordSize + 2000 * kFrameRecordSize);
}

TEST(RecordingTest, AFailedWriteKeepsEveryWholeRecordAndTheStreamGoesOn) {
  TestServer server;
  ASSERT_TRUE(server.port());
  auto client = TestWsClient::Connect(*server.port());
  ASSERT_TRUE(client);
  FakeDisk disk;
  disk.room = kHeadBytes + 1000 * kMouseRecordSize + 20;  // the disk fills inside a record
  ASSERT_TRUE(server.control().StartRecording("D:\\runs\\full.vcap", disk.Report(), disk.Options()).has_value());
  std::uint32_t next = 0;
  EmitAndFanOut(server, next, 5000);
  ASSERT_TRUE(WaitFor([&] { return !disk.Reports().empty(); }, 20s));
  EXPECT_EQ(disk.Reports().front(),
            "Recording to D:\\runs\\full.vcap stopped: No space left on device (os error 28).\n\n"
            "The file keeps every whole record written before; the stream goes on.");
  EXPECT_FALSE(server.control().RecordingNow().has_value());
  const ReadBack back = Read(disk.Bytes());
  ASSERT_TRUE(back.well_formed);  // whole records, none cut short
  EXPECT_GT(back.sequences.size(), 900u);
  for (std::size_t i = 0; i < back.sequences.size(); ++i) ASSERT_EQ(back.sequences[i], i);

  // The client had all of it, and has what comes after.
  const std::uint32_t after = next;
  EmitAndFanOut(server, next, 100);
  const ReceivedRun run = ReadRun(*client, 0, next - 1);
  ASSERT_TRUE(run.complete);
  EXPECT_EQ(run.sequences.size(), next);
  EXPECT_EQ(run.sequences.back(), after + 99);
  // A new recording may start once the failed one has ended.
  FakeDisk another;
  EXPECT_TRUE(server.control().StartRecording("D:\\runs\\next.vcap", nullptr, another.Options()).has_value());
  server.control().StopRecording();
}

TEST(RecordingTest, ADiskThatFallsBehindTheQueueEndsTheRecordingAndHoldsUpNobody) {
  TestServer server;
  ASSERT_TRUE(server.port());
  auto client = TestWsClient::Connect(*server.port());
  ASSERT_TRUE(client);
  FakeDisk disk;
  disk.hold = true;
  ASSERT_TRUE(server.control().StartRecording("slow.vcap", disk.Report(), disk.Options(100)).has_value());
  std::uint32_t next = 0;
  EmitAndFanOut(server, next, 10);
  {
    std::unique_lock lock(disk.mutex);
    ASSERT_TRUE(disk.changed.wait_for(lock, 20s, [&] { return disk.holding; }));
  }
  // The writer is stuck in a write; the stream is not.
  EmitAndFanOut(server, next, 1000);
  const ReceivedRun run = ReadRun(*client, 0, next - 1);
  ASSERT_TRUE(run.complete);
  {
    std::lock_guard lock(disk.mutex);
    disk.hold = false;
    disk.changed.notify_all();
  }
  ASSERT_TRUE(WaitFor([&] { return !disk.Reports().empty(); }, 20s));
  EXPECT_NE(disk.Reports().front().find("Recording to slow.vcap stopped: the disk did not keep up"), std::string::npos);
  EXPECT_TRUE(Read(disk.Bytes()).well_formed);
}

TEST(RecordingTest, TheStandStillsNotedWhileItRunsGoIntoTheFileAmongTheRecords) {
  TestServer server;
  ASSERT_TRUE(server.port());
  auto log = std::make_shared<StandStillLog>();
  log->Add({1765000000000, 1'000'000'000, 60'000'000});  // before the recording: not in it
  FakeDisk disk;
  RecordingOptions options = disk.Options();
  options.stand_stills = log;
  ASSERT_TRUE(server.control().StartRecording("stood.vcap", nullptr, options).has_value());
  std::uint32_t next = 0;
  EmitAndFanOut(server, next, 100);
  log->Add({1765000002000, 2'000'000'000, 51'234'567});
  EmitAndFanOut(server, next, 100);
  server.control().StopRecording();

  constexpr std::string_view kNotesHeader = "vantrel-capture/4\n";
  const std::vector<std::uint8_t> bytes = disk.Bytes();
  ASSERT_GT(bytes.size(), kNotesHeader.size() + 9);
  ASSERT_TRUE(std::equal(kNotesHeader.begin(), kNotesHeader.end(), bytes.begin()));
  ASSERT_EQ(bytes[kNotesHeader.size()], 0xFF);
  std::vector<std::uint32_t> sequences;
  std::vector<std::array<std::uint64_t, 3>> notes;
  for (std::size_t at = kNotesHeader.size() + 9; at < bytes.size();) {
    if (bytes[at] == 0xFD) {
      ASSERT_LE(at + 25, bytes.size());
      notes.push_back({LoadBigEndian64(bytes.data() + at + 1), LoadBigEndian64(bytes.data() + at + 9),
                       LoadBigEndian64(bytes.data() + at + 17)});
      at += 25;
      continue;
    }
    const std::size_t length = RecordLengthForTag(bytes[at]);
    ASSERT_NE(length, 0u) << "at byte " << at;
    if (bytes[at] == kMouseRecordTag) sequences.push_back(LoadBigEndian32(bytes.data() + at + mouse_record_offset::kTimeMillis));
    at += length;
  }
  ASSERT_EQ(sequences.size(), 200u);
  for (std::size_t i = 0; i < sequences.size(); ++i) ASSERT_EQ(sequences[i], i);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], (std::array<std::uint64_t, 3>{1765000002000, 2'000'000'000, 51'234'567}));
}

TEST(RecordingTest, AFileThatCannotBeCreatedIsRefusedWithItsPathAndReason) {
  TestServer server;
  ASSERT_TRUE(server.port());
  const std::string path = "/nonexistent-folder-for-vantrel/x.vcap";
  const auto refused = server.control().StartRecording(path, nullptr);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("Cannot record to " + path + ": ")) << refused.error();
  EXPECT_NE(refused.error().find("(os error "), std::string::npos) << refused.error();
  EXPECT_FALSE(server.control().RecordingNow().has_value());
}

}  // namespace
}  // namespace vantrel::testing
