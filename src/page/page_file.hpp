#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vantrel::page {

// One file of the page as the programs serve it: made at build time, never read from a disk.
struct PageFile {
  std::string_view path;          // as the page requests it, e.g. "/main.js"
  std::string_view content_type;  // the Content-Type value, charset included for text
  std::span<const std::uint8_t> body;
  std::string_view etag;  // a strong ETag from the body's hash, quotes included
};

}  // namespace vantrel::page
