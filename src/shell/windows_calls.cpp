#include "shell/windows_calls.hpp"

namespace vantrel {

namespace {
WindowsCalls active_calls;
}  // namespace

const WindowsCalls& ActiveWindowsCalls() noexcept { return active_calls; }

ScopedWindowsCallsForTesting::ScopedWindowsCallsForTesting(const WindowsCalls& calls) noexcept
    : previous_(active_calls) {
  active_calls = calls;
}

ScopedWindowsCallsForTesting::~ScopedWindowsCallsForTesting() { active_calls = previous_; }

}  // namespace vantrel
