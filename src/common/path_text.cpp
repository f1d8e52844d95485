#include "common/path_text.hpp"

#include <vector>

#include "common/utf8.hpp"
#include "common/wide_text.hpp"

namespace vantrel {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
#if defined(_WIN32)
  const std::vector<WideUnit> wide = ToWideNul(utf8);
  return std::filesystem::path(std::wstring(wide.data(), wide.size() - 1));
#else
  return std::filesystem::path(std::string(utf8));
#endif
}

std::string PathForDisplay(const std::filesystem::path& path) {
  const std::filesystem::path::string_type& native = path.native();
#if defined(_WIN32)
  return ToUtf8(WideView(native.data(), native.size()));
#else
  std::string shown;
  shown.reserve(native.size());
  for (Utf8Decoder decoder(native); !decoder.done();) AppendUtf8(shown, decoder.Next());
  return shown;
#endif
}

}  // namespace vantrel
