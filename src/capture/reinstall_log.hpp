#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel {

// One time the input thread installed a dropped hook again.
struct HookReinstallNote {
  std::int64_t at_unix_ms = 0;        // wall clock
  std::uint64_t at_stream_nanos = 0;  // the same moment on the records' clock
  std::int64_t silent_ms = 0;         // from the last mouse record until then
};

// The reinstalls a thread keeps notes of, the most recent ones.
inline constexpr std::size_t kKeptReinstallNotes = 100;

// The input thread's notes of its reinstalls, made on that thread with no lock, allocation,
// string or system call (a lock or a debugger's output there could hold up the hook's next call,
// and Windows would drop it again), read by any other thread. A sequence lock: the writer marks
// the sequence odd while it writes a slot, and a reader that saw it change copies again.
class ReinstallLog {
 public:
  // The input thread's alone.
  void Note(const HookReinstallNote& note) noexcept;

  // The last kKeptReinstallNotes notes, oldest first. Any thread.
  [[nodiscard]] std::vector<HookReinstallNote> Notes() const;

  // The notes made since the count `seen` (at most the last kept ones), oldest first; `seen` is
  // moved past them. For the one thread that tells the debugger about them.
  [[nodiscard]] std::vector<HookReinstallNote> NotesSince(std::uint64_t& seen) const;

 private:
  struct Slot {
    std::atomic<std::int64_t> at_unix_ms{0};
    std::atomic<std::uint64_t> at_stream_nanos{0};
    std::atomic<std::int64_t> silent_ms{0};
  };
  // Twice the notes made, plus one while one is being written.
  std::atomic<std::uint64_t> sequence_{0};
  std::array<Slot, kKeptReinstallNotes> slots_{};
};

}  // namespace vantrel
