#include "capture/reinstall_log.hpp"

#include <algorithm>
#include <thread>

namespace vantrel {

void ReinstallLog::Note(const HookReinstallNote& note) noexcept {
  const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
  sequence_.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  Slot& slot = slots_[(sequence / 2) % kKeptReinstallNotes];
  slot.at_unix_ms.store(note.at_unix_ms, std::memory_order_relaxed);
  slot.at_stream_nanos.store(note.at_stream_nanos, std::memory_order_relaxed);
  slot.silent_ms.store(note.silent_ms, std::memory_order_relaxed);
  sequence_.store(sequence + 2, std::memory_order_release);
}

std::vector<HookReinstallNote> ReinstallLog::Notes() const {
  std::uint64_t from_start = 0;
  return NotesSince(from_start);
}

std::vector<HookReinstallNote> ReinstallLog::NotesSince(std::uint64_t& seen) const {
  std::vector<HookReinstallNote> notes;
  notes.reserve(kKeptReinstallNotes);
  for (;;) {
    const std::uint64_t before = sequence_.load(std::memory_order_acquire);
    // A note is being written: at most one a second, so it is done in a moment.
    if (before % 2 != 0) {
      std::this_thread::yield();
      continue;
    }
    const std::uint64_t made = before / 2;
    const std::uint64_t first = std::max({seen, made - std::min<std::uint64_t>(made, kKeptReinstallNotes)});
    notes.clear();
    for (std::uint64_t n = first; n < made; ++n) {
      const Slot& slot = slots_[n % kKeptReinstallNotes];
      notes.push_back({slot.at_unix_ms.load(std::memory_order_relaxed), slot.at_stream_nanos.load(std::memory_order_relaxed),
                       slot.silent_ms.load(std::memory_order_relaxed)});
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) == before) {
      seen = std::max(seen, made);
      return notes;
    }
  }
}

}  // namespace vantrel
