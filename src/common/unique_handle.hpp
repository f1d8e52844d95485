#pragma once

#include <utility>

namespace vantrel {

// The one owner of an operating system handle. `Traits` names the handle type, the value that
// means "no handle" (null for most, INVALID_HANDLE_VALUE for files) and how to close one.
// Move-only; closes what it holds when it goes or is reset.
template <typename Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  [[nodiscard]] Handle get() const noexcept { return handle_; }
  [[nodiscard]] explicit operator bool() const noexcept { return handle_ != Traits::Invalid(); }

  // Hands the handle over without closing it.
  [[nodiscard]] Handle release() noexcept { return std::exchange(handle_, Traits::Invalid()); }

  // Closes the handle held (if any) and takes `handle` in its place.
  void reset(Handle handle = Traits::Invalid()) noexcept {
    const Handle previous = std::exchange(handle_, handle);
    if (previous != Traits::Invalid()) Traits::Close(previous);
  }

 private:
  Handle handle_ = Traits::Invalid();
};

}  // namespace vantrel
