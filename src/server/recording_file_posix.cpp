#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "server/io_error_text.hpp"
#include "server/recording_file.hpp"

namespace vantrel {

namespace {

// Gives `from` the name `to` unless something has that name already, atomically where the file
// system can: a file that appeared at `to` after the check is never replaced.
int RenameWithoutReplacing(const char* from, const char* to) {
#if defined(__linux__)
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  // A second name made only if `to` is free, then the temporary one dropped.
  if (::link(from, to) != 0) return errno;
  (void)::unlink(from);
  return 0;
}

class PosixRecordingFile final : public RecordingFile {
 public:
  PosixRecordingFile(int descriptor, std::string temporary, std::string target, ExistingFile existing)
      : descriptor_(descriptor), temporary_(std::move(temporary)), target_(std::move(target)), existing_(existing) {}
  ~PosixRecordingFile() override {
    if (!named_) (void)::unlink(temporary_.c_str());
    (void)::close(descriptor_);
  }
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

  void CutTo(std::uint64_t size) override {
    (void)::ftruncate(descriptor_, static_cast<off_t>(size));
    (void)::lseek(descriptor_, static_cast<off_t>(size), SEEK_SET);
  }

  std::optional<std::string> TakeTargetName() override {
    if (named_) return std::nullopt;
    const int failed = existing_ == ExistingFile::kReplace
                           ? (::rename(temporary_.c_str(), target_.c_str()) == 0 ? 0 : errno)
                           : RenameWithoutReplacing(temporary_.c_str(), target_.c_str());
    if (failed == EEXIST && existing_ == ExistingFile::kRefuse) return std::string(kFileExistsText);
    if (failed != 0) return OsErrorText(failed);
    named_ = true;
    return std::nullopt;
  }

 private:
  int descriptor_;
  std::string temporary_;
  std::string target_;
  ExistingFile existing_;
  bool named_ = false;
};

}  // namespace

Expected<std::unique_ptr<RecordingFile>, std::string> OpenRecordingFile(const std::filesystem::path& path,
                                                                       ExistingFile existing) {
  if (auto refused = recording_file::RefusedName(path)) return Unexpected{std::move(*refused)};
  struct stat there {};
  if (existing == ExistingFile::kRefuse && ::lstat(path.c_str(), &there) == 0) {
    return Unexpected{std::string(kFileExistsText)};
  }
  for (int attempt = 0;; ++attempt) {
    std::string temporary = recording_file::TemporaryName(path).native();
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor >= 0) {
      return std::unique_ptr<RecordingFile>(
          std::make_unique<PosixRecordingFile>(descriptor, std::move(temporary), path.native(), existing));
    }
    if (errno != EEXIST || attempt + 1 == recording_file::kNameAttempts) return Unexpected{OsErrorText(errno)};
  }
}

}  // namespace vantrel
