#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "server/io_error_text.hpp"
#include "server/recording_file.hpp"

namespace vantrel {

namespace {

class PosixRecordingFile final : public RecordingFile {
 public:
  explicit PosixRecordingFile(int descriptor) : descriptor_(descriptor) {}
  ~PosixRecordingFile() override { (void)::close(descriptor_); }
  PosixRecordingFile(const PosixRecordingFile&) = delete;
  PosixRecordingFile& operator=(const PosixRecordingFile&) = delete;

  std::optional<std::string> Write(std::span<const std::uint8_t> bytes, std::size_t& written) override {
    written = 0;
    while (written < bytes.size()) {
      const ssize_t done = ::write(descriptor_, bytes.data() + written, bytes.size() - written);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return OsErrorText(done < 0 ? errno : ENOSPC);
      written += static_cast<std::size_t>(done);
    }
    return std::nullopt;
  }

  void CutTo(std::uint64_t size) override { (void)::ftruncate(descriptor_, static_cast<off_t>(size)); }

 private:
  int descriptor_;
};

}  // namespace

Expected<std::unique_ptr<RecordingFile>, std::string> OpenRecordingFile(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) return Unexpected{OsErrorText(errno)};
  return std::unique_ptr<RecordingFile>(std::make_unique<PosixRecordingFile>(descriptor));
}

}  // namespace vantrel
