#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace vantrel {

// A value behind its own mutual-exclusion lock, empty until start-up fills it.
template <typename T>
struct LockedSlot {
  std::mutex mutex;
  std::optional<T> value;

  void Store(T new_value) {
    std::lock_guard lock(mutex);
    value = std::move(new_value);
  }
  // Empties the slot, handing back what it held.
  std::optional<T> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(value, std::nullopt);
  }
};

}  // namespace vantrel
