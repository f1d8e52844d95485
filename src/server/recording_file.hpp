#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/expected.hpp"

namespace vantrel {

// The file a recording writes into. Failures are texts for people ("{system message} (os error
// N)").
class RecordingFile {
 public:
  virtual ~RecordingFile() = default;
  // Writes all of `bytes`; on failure the reason, and `written` says how many of them reached
  // the file.
  [[nodiscard]] virtual std::optional<std::string> Write(std::span<const std::uint8_t> bytes, std::size_t& written) = 0;
  // Cuts the file back to its first `size` bytes; best effort, after a failed write.
  virtual void CutTo(std::uint64_t size) = 0;
};

using RecordingFileOpener = std::function<Expected<std::unique_ptr<RecordingFile>, std::string>(const std::string& path)>;

// Creates the file at `path` (UTF-8), or empties it; its folder must exist.
[[nodiscard]] Expected<std::unique_ptr<RecordingFile>, std::string> OpenRecordingFile(const std::string& path);

}  // namespace vantrel
