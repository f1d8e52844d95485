// Recording the stream to a capture file through the server's control, beside its clients.
#include "server/recording.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_order.hpp"
#include "common/path_text.hpp"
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
    std::optional<std::string> TakeTargetName() override { return std::nullopt; }

   private:
    FakeDisk& disk_;
  };

  RecordingOptions Options(std::size_t queue_records = kRecordingQueueRecords) {
    RecordingOptions options;
    options.queue_records = queue_records;
    options.open = [this](const std::filesystem::path&, ExistingFile) -> Expected<std::unique_ptr<RecordingFile>, std::string> {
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
  ASSERT_TRUE(server.control().StartRecording(path, ExistingFile::kRefuse, nullptr).has_value());
  const auto second = server.control().StartRecording(path.native() + path.extension().native(), ExistingFile::kRefuse, nullptr);
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().find(" is under way"), std::string::npos) << second.error();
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
  ASSERT_TRUE(server.control().StartRecording(PathFromUtf8("D:\\runs\\full.vcap"), ExistingFile::kReplace, disk.Report(), disk.Options()).has_value());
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
  EXPECT_TRUE(server.control().StartRecording(PathFromUtf8("D:\\runs\\next.vcap"), ExistingFile::kReplace, nullptr, another.Options()).has_value());
  server.control().StopRecording();
}

TEST(RecordingTest, ADiskThatFallsBehindTheQueueEndsTheRecordingAndHoldsUpNobody) {
  TestServer server;
  ASSERT_TRUE(server.port());
  auto client = TestWsClient::Connect(*server.port());
  ASSERT_TRUE(client);
  FakeDisk disk;
  disk.hold = true;
  ASSERT_TRUE(server.control().StartRecording("slow.vcap", ExistingFile::kReplace, disk.Report(), disk.Options(100)).has_value());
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
  ASSERT_TRUE(server.control().StartRecording("stood.vcap", ExistingFile::kReplace, nullptr, options).has_value());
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

// A folder of the test's own, removed with what is left in it.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("vantrel-recording-" + std::to_string(std::random_device{}()) + "-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directory(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // What the folder holds, by name.
  [[nodiscard]] std::vector<std::filesystem::path> Files() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) files.push_back(entry.path());
    return files;
  }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  // Closed before the folder goes: Windows removes no file that is still open.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// A real recording file on a disk that fills up at `room` bytes, or 20 bytes into the first write
// after `fill` is set: the call that fills it stores what fits and, as WriteFile may, says none of
// it was written.
class FillingFile final : public RecordingFile {
 public:
  FillingFile(std::unique_ptr<RecordingFile> file, std::uint64_t room, std::shared_ptr<std::atomic<bool>> fill)
      : file_(std::move(file)), room_(room), fill_(std::move(fill)) {}
  std::optional<std::string> Write(std::span<const std::uint8_t> bytes, std::size_t& written) override {
    if (fill_->exchange(false)) room_ = size_ + 20;
    const std::uint64_t fits = std::min<std::uint64_t>(bytes.size(), room_ - std::min(room_, size_));
    std::size_t stored = 0;
    if (auto failure = file_->Write(bytes.first(static_cast<std::size_t>(fits)), stored)) return failure;
    size_ += stored;
    written = stored;
    if (stored == bytes.size()) return std::nullopt;
    written = 0;
    return "No space left on device (os error 28)";
  }
  void CutTo(std::uint64_t size) override {
    file_->CutTo(size);
    size_ = size;
  }
  std::optional<std::string> TakeTargetName() override { return file_->TakeTargetName(); }

 private:
  std::unique_ptr<RecordingFile> file_;
  std::uint64_t room_;
  std::shared_ptr<std::atomic<bool>> fill_;
  std::uint64_t size_ = 0;
};

enum class Target { kPlain, kInMissingFolder, kWithNul, kWithUnpairedSurrogate };
enum class Left { kOldFile, kRecording, kNothing };

TEST(RecordingTest, AFileIsReplacedOnlyWhenAskedAndOnlyOnceTheRecordingIsUnderWay) {
  constexpr std::string_view kOldBytes = "vantrel-capture/2\n\xFF a recording someone keeps";
  constexpr std::uint64_t kNoLimit = UINT64_MAX;
  constexpr std::uint64_t kFillsMidway = UINT64_MAX - 1;  // once some records are in
  struct Row {
    const char* what;
    bool old_file;
    ExistingFile existing;
    Target target;
    std::uint64_t room;
    bool thread_starts;
    const char* refusal;  // after "Cannot record to PATH: "; nullptr when it starts
    Left left;
  };
  const std::vector<Row> rows = {
      {"an existing file without --overwrite", true, ExistingFile::kRefuse, Target::kPlain, kNoLimit, true,
       "the file exists already; --overwrite replaces it", Left::kOldFile},
      {"an existing file with --overwrite", true, ExistingFile::kReplace, Target::kPlain, kNoLimit, true, nullptr,
       Left::kRecording},
      {"a new file without --overwrite", false, ExistingFile::kRefuse, Target::kPlain, kNoLimit, true, nullptr,
       Left::kRecording},
      {"the head's write failing", true, ExistingFile::kReplace, Target::kPlain, 10, true,
       "No space left on device (os error 28)", Left::kOldFile},
      {"the writer's thread not starting", true, ExistingFile::kReplace, Target::kPlain, kNoLimit, false,
       "no thread could be started to write it", Left::kOldFile},
      {"a write failing inside a record", true, ExistingFile::kReplace, Target::kPlain,
       kFillsMidway, true, nullptr, Left::kRecording},
      {"a missing folder", false, ExistingFile::kReplace, Target::kInMissingFolder, kNoLimit, true, "", Left::kNothing},
      {"a NUL in the path", false, ExistingFile::kReplace, Target::kWithNul, kNoLimit, true,
       "the path holds a NUL character, which no file name can", Left::kNothing},
#if defined(_WIN32)
      // Made and named exactly as given, or refused by the system; never a file of another name.
      {"an unpaired surrogate", false, ExistingFile::kRefuse, Target::kWithUnpairedSurrogate, kNoLimit, true, nullptr,
       Left::kRecording},
#endif
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchFolder folder;
    std::filesystem::path path = folder.path() / "run.vcap";
    if (row.target == Target::kInMissingFolder) path = folder.path() / "missing" / "run.vcap";
    if (row.target == Target::kWithNul) {
      std::filesystem::path::string_type name = path.filename().native();
      name.insert(name.begin() + 3, std::filesystem::path::value_type{0});  // "run\0.vcap": "run" to the system
      path = folder.path() / name;
    }
#if defined(_WIN32)
    if (row.target == Target::kWithUnpairedSurrogate) path = folder.path() / std::wstring(L"run\xD800.vcap");
#endif
    if (row.old_file) std::ofstream(path, std::ios::binary) << kOldBytes;

    TestServer server;
    ASSERT_TRUE(server.port());
    FakeDisk reports;
    RecordingOptions options;
    auto fill = std::make_shared<std::atomic<bool>>(false);
    options.open = [room = row.room, fill](const std::filesystem::path& at, ExistingFile existing)
        -> Expected<std::unique_ptr<RecordingFile>, std::string> {
      auto file = OpenRecordingFile(at, existing);
      if (!file) return file;
      return std::unique_ptr<RecordingFile>(std::make_unique<FillingFile>(std::move(*file), room, fill));
    };
    if (!row.thread_starts) options.start_thread = [](ThreadBody) { return false; };
    const auto started = server.control().StartRecording(path, row.existing, reports.Report(), std::move(options));

    std::uint32_t next = 0;
    if (row.target == Target::kWithUnpairedSurrogate && !started.has_value()) {
      // A file system with no form for the name (Wine's, which keeps names in UTF-8) refuses it,
      // and no file of another name is made.
      EXPECT_EQ(started.error().rfind("Cannot record to " + PathForDisplay(path) + ": ", 0), 0u) << started.error();
      EXPECT_NE(started.error().find("(os error "), std::string::npos) << started.error();
      EXPECT_TRUE(folder.Files().empty());
      continue;
    }
    if (row.refusal == nullptr) {
      ASSERT_TRUE(started.has_value()) << started.error();
      EmitAndFanOut(server, next, 300);
      if (row.room == kFillsMidway) {
        // Some records written; the next write fills the disk inside its first record. The tap
        // joins the fan-out on its strand, after the start returns, so records go on until the
        // recording has taken some.
        ASSERT_TRUE(WaitFor(
            [&] {
              const auto now = server.control().RecordingNow();
              if (now && now->bytes > kHeadBytes) return true;
              EmitAndFanOut(server, next, 10);
              return false;
            },
            20s));
        fill->store(true);
      }
      EmitAndFanOut(server, next, 700);
      if (row.room == kNoLimit) {
        server.control().StopRecording();
      } else {
        ASSERT_TRUE(WaitFor([&] { return !reports.Reports().empty(); }, 20s));
      }
    } else {
      ASSERT_FALSE(started.has_value());
      const std::string prefix = "Cannot record to " + PathForDisplay(path) + ": ";
      EXPECT_EQ(started.error().rfind(prefix + row.refusal, 0), 0u) << started.error();
      if (row.target == Target::kInMissingFolder) {
        EXPECT_NE(started.error().find("(os error "), std::string::npos);
      }
      EXPECT_FALSE(server.control().RecordingNow().has_value());
    }

    // Nothing beside what is named: no temporary file is left behind.
    const std::vector<std::filesystem::path> files = folder.Files();
    if (row.left == Left::kNothing) {
      EXPECT_TRUE(files.empty());
      continue;
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0] == path) << PathForDisplay(files[0]);
    const std::vector<std::uint8_t> bytes = FileBytes(path);
    if (row.left == Left::kOldFile) {
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kOldBytes);
      continue;
    }
    const ReadBack back = Read(bytes);
    ASSERT_TRUE(back.well_formed);  // whole records, none cut short
    // A run without gaps (the tap joins the fan-out within its first few records).
    ASSERT_FALSE(back.sequences.empty());
    for (std::size_t i = 0; i < back.sequences.size(); ++i) ASSERT_EQ(back.sequences[i], back.sequences[0] + i);
    if (row.room == kNoLimit) {
      EXPECT_EQ(back.sequences.back(), 999u);
    } else {
      EXPECT_LT(back.sequences.back(), next - 1);
      EXPECT_EQ(reports.Reports().front().rfind("Recording to " + PathForDisplay(path) + " stopped: No space left", 0), 0u);
    }
  }
}

TEST(RecordingTest, AFileSlowToMakeHoldsUpNoStatusAnswer) {
  TestServer server;
  ASSERT_TRUE(server.port());
  FakeDisk disk;
  std::mutex mutex;
  std::condition_variable changed;
  bool opening = false;
  bool release = false;
  RecordingOptions options = disk.Options();
  options.open = [&, open = options.open](const std::filesystem::path& path, ExistingFile existing) {
    std::unique_lock lock(mutex);
    opening = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return open(path, existing);
  };
  std::thread starter([&] {
    EXPECT_TRUE(server.control().StartRecording("share.vcap", ExistingFile::kRefuse, nullptr, options).has_value());
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return opening; }));
  }
  // While the file is being made: the status answers, and a second start is refused.
  auto client = TestWsClient::ConnectTcp(*server.port());
  ASSERT_TRUE(client);
  const std::string request = "GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_TRUE(client->SendRaw(std::vector<std::uint8_t>(request.begin(), request.end())));
  const std::optional<std::string> status = client->ReadBytesUntilClosed(20s);
  const auto second = server.control().StartRecording("other.vcap", ExistingFile::kRefuse, nullptr, disk.Options());
  {
    std::lock_guard lock(mutex);
    release = true;
    changed.notify_all();
  }
  starter.join();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->rfind("HTTP/1.1 200 ", 0), 0u) << *status;
  EXPECT_NE(status->find("\"recording\":null"), std::string::npos) << *status;
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "Cannot record to other.vcap: another recording is starting");
  EXPECT_TRUE(server.control().RecordingNow().has_value());
  server.control().StopRecording();
}
}  // namespace
}  // namespace vantrel::testing
