#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace vantrel {

// What a recording does with a file already at its path.
enum class ExistingFile {
  kRefuse,   // the recording is refused and the file stays as it is
  kReplace,  // the file is replaced once the recording is under way (--overwrite, or the dialog's confirmation)
};

// The text a recording refused for an existing file gives, after the path.
inline constexpr std::string_view kFileExistsText = "the file exists already; --overwrite replaces it";

// The file a recording writes into. It is made under a temporary name beside its path, so that a
// recording that fails before it is under way leaves whatever was at the path as it was; it
// takes the path's name with TakeTargetName. Destroyed before that, it is removed. Failures are
// texts for people ("{system message} (os error N)").
class RecordingFile {
 public:
  virtual ~RecordingFile() = default;
  // Writes all of `bytes`; on failure the reason, and `written` says how many of them are known
  // to have reached the file (the failed call may have left more).
  [[nodiscard]] virtual std::optional<std::string> Write(std::span<const std::uint8_t> bytes, std::size_t& written) = 0;
  // Cuts the file back to its first `size` bytes; best effort, after a failed write.
  virtual void CutTo(std::uint64_t size) = 0;
  // Gives the file its path's name, replacing a file there only if the file was opened with
  // ExistingFile::kReplace; the reason when it could not (kFileExistsText for a file that
  // appeared meanwhile).
  [[nodiscard]] virtual std::optional<std::string> TakeTargetName() = 0;
};

using RecordingFileOpener = std::function<Expected<std::unique_ptr<RecordingFile>, std::string>(
    const std::filesystem::path& path, ExistingFile existing)>;

// Makes a new file beside `path` (its folder must exist) under a temporary name. Refused: a
// path with a NUL character (no file has that name), and an existing file at `path` unless
// `existing` is kReplace.
[[nodiscard]] Expected<std::unique_ptr<RecordingFile>, std::string> OpenRecordingFile(const std::filesystem::path& path,
                                                                                     ExistingFile existing);

// What both systems' files share.
namespace recording_file {
// How many temporary names are tried before the folder is given up on.
inline constexpr int kNameAttempts = 16;
// The reason no file can have `path`'s name, if there is one.
[[nodiscard]] std::optional<std::string> RefusedName(const std::filesystem::path& path);
// A temporary name beside `path` (in its folder), a new one at every call.
[[nodiscard]] std::filesystem::path TemporaryName(const std::filesystem::path& path);
}  // namespace recording_file

}  // namespace vantrel
