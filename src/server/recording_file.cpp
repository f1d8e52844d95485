#include "server/recording_file.hpp"

#include <atomic>
#include <chrono>
#include <random>

namespace vantrel::recording_file {

std::optional<std::string> RefusedName(const std::filesystem::path& path) {
  using Unit = std::filesystem::path::value_type;
  // The system would take the name up to the NUL: another file than the one given.
  if (path.native().find(Unit{0}) != std::filesystem::path::string_type::npos) {
    return "the path holds a NUL character, which no file name can";
  }
  if (!path.has_filename()) return "the path names a folder, not a file";
  return std::nullopt;
}

std::filesystem::path TemporaryName(const std::filesystem::path& path) {
  // Random per process, so that two programs recording beside each other do not collide.
  static const std::uint64_t salt = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  static std::atomic<std::uint64_t> calls{0};
  const std::uint64_t tag = salt + calls.fetch_add(1) * 0x9E3779B97F4A7C15ull;
  constexpr char kDigits[] = "0123456789abcdef";
  std::filesystem::path::string_type name = path.native();
  for (const char c : std::string_view(".recording-")) name.push_back(static_cast<std::filesystem::path::value_type>(c));
  for (int shift = 60; shift >= 0; shift -= 4) {
    name.push_back(static_cast<std::filesystem::path::value_type>(kDigits[(tag >> shift) & 0xF]));
  }
  return std::filesystem::path(std::move(name));
}

}  // namespace vantrel::recording_file
