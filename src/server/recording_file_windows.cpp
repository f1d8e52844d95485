#include <windows.h>

#include <algorithm>

#include "common/unique_handle.hpp"
#include "common/windows_handles.hpp"
#include "server/io_error_text.hpp"
#include "server/recording_file.hpp"

namespace vantrel {

namespace {

std::string ErrorText(DWORD error) { return OsErrorText(static_cast<std::int32_t>(error)); }

bool IsExistsError(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

// The paths stay UTF-16 from the command line or the dialog to these calls, so that every name,
// an unpaired surrogate in it too, is the one given.
class WindowsRecordingFile final : public RecordingFile {
 public:
  WindowsRecordingFile(UniqueFileHandle file, std::wstring temporary, std::wstring target, ExistingFile existing)
      : file_(std::move(file)), temporary_(std::move(temporary)), target_(std::move(target)), existing_(existing) {}
  ~WindowsRecordingFile() override {
    if (named_) return;
    file_.reset();  // Windows removes no file that is still open
    (void)DeleteFileW(temporary_.c_str());
  }
  WindowsRecordingFile(const WindowsRecordingFile&) = delete;
  WindowsRecordingFile& operator=(const WindowsRecordingFile&) = delete;

  std::optional<std::string> Write(std::span<const std::uint8_t> bytes, std::size_t& written) override {
    written = 0;
    while (written < bytes.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
      DWORD done = 0;
      if (!WriteFile(file_.get(), bytes.data() + written, chunk, &done, nullptr)) return ErrorText(GetLastError());
      if (done == 0) return ErrorText(ERROR_DISK_FULL);
      written += done;
    }
    return std::nullopt;
  }

  void CutTo(std::uint64_t size) override {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(size);
    if (SetFilePointerEx(file_.get(), position, nullptr, FILE_BEGIN)) (void)SetEndOfFile(file_.get());
  }

  std::optional<std::string> TakeTargetName() override {
    if (named_) return std::nullopt;
    // Without MOVEFILE_REPLACE_EXISTING the move fails if a file has the name, even one that
    // appeared after the check at the start.
    const DWORD flags = existing_ == ExistingFile::kReplace ? MOVEFILE_REPLACE_EXISTING : 0;
    if (!MoveFileExW(temporary_.c_str(), target_.c_str(), flags)) {
      const DWORD error = GetLastError();
      if (IsExistsError(error) && existing_ == ExistingFile::kRefuse) return std::string(kFileExistsText);
      return ErrorText(error);
    }
    named_ = true;
    return std::nullopt;
  }

 private:
  UniqueFileHandle file_;
  std::wstring temporary_;
  std::wstring target_;
  ExistingFile existing_;
  bool named_ = false;
};

}  // namespace

Expected<std::unique_ptr<RecordingFile>, std::string> OpenRecordingFile(const std::filesystem::path& path,
                                                                       ExistingFile existing) {
  if (auto refused = recording_file::RefusedName(path)) return Unexpected{std::move(*refused)};
  if (existing == ExistingFile::kRefuse && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return Unexpected{std::string(kFileExistsText)};
  }
  for (int attempt = 0;; ++attempt) {
    std::wstring temporary = recording_file::TemporaryName(path).native();
    // Others may read it while it grows (the page opening a recording under way, say); sharing
    // deletion lets it be renamed while open.
    UniqueFileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) {
      return std::unique_ptr<RecordingFile>(
          std::make_unique<WindowsRecordingFile>(std::move(file), std::move(temporary), path.native(), existing));
    }
    const DWORD error = GetLastError();
    if (!IsExistsError(error) || attempt + 1 == recording_file::kNameAttempts) return Unexpected{ErrorText(error)};
  }
}

}  // namespace vantrel
