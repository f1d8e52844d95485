#include "capture/hook_watchdog.hpp"

namespace vantrel {

bool HookWatchdog::Look(std::chrono::nanoseconds now, ScreenPoint cursor, std::uint64_t last_record_nanos) noexcept {
  if (!cursor_) {
    cursor_ = cursor;
    last_record_nanos_ = last_record_nanos;
    return false;
  }
  const bool moved = cursor != *cursor_;
  const bool recorded = last_record_nanos != last_record_nanos_;
  cursor_ = cursor;
  last_record_nanos_ = last_record_nanos;
  // A record answers every move seen so far: the cursor may move a moment before its record.
  if (recorded) {
    unanswered_move_.reset();
    return false;
  }
  if (moved && !unanswered_move_) unanswered_move_ = now;
  if (!unanswered_move_ || now - *unanswered_move_ < silence_limit_) return false;
  unanswered_move_.reset();
  return true;
}

}  // namespace vantrel
