#include <windows.h>

#include <algorithm>
#include <vector>

#include "common/unique_handle.hpp"
#include "common/wide_text.hpp"
#include "common/windows_handles.hpp"
#include "server/io_error_text.hpp"
#include "server/recording_file.hpp"

namespace vantrel {

namespace {

std::string LastErrorText() { return OsErrorText(static_cast<std::int32_t>(GetLastError())); }

class WindowsRecordingFile final : public RecordingFile {
 public:
  explicit WindowsRecordingFile(UniqueFileHandle file) : file_(std::move(file)) {}

  std::optional<std::string> Write(std::span<const std::uint8_t> bytes, std::size_t& written) override {
    written = 0;
    while (written < bytes.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
      DWORD done = 0;
      if (!WriteFile(file_.get(), bytes.data() + written, chunk, &done, nullptr)) return LastErrorText();
      if (done == 0) return OsErrorText(ERROR_DISK_FULL);
      written += done;
    }
    return std::nullopt;
  }

  void CutTo(std::uint64_t size) override {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(size);
    if (SetFilePointerEx(file_.get(), position, nullptr, FILE_BEGIN)) (void)SetEndOfFile(file_.get());
  }

 private:
  UniqueFileHandle file_;
};

}  // namespace

Expected<std::unique_ptr<RecordingFile>, std::string> OpenRecordingFile(const std::string& path) {
  const std::vector<WideUnit> wide = ToWideNul(path);
  // Others may read it while it grows (the page opening a recording under way, say).
  UniqueFileHandle file(CreateFileW(wide.data(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Unexpected{LastErrorText()};
  return std::unique_ptr<RecordingFile>(std::make_unique<WindowsRecordingFile>(std::move(file)));
}

}  // namespace vantrel
