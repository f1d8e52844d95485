#pragma once

#include <atomic>
#include <cstdint>

namespace vantrel {

// A thread sleeping on a 32-bit word until another changes it, on the system's own primitive
// (a futex on Linux, WaitOnAddress on Windows). Unlike a condition variable, whose mutex is
// left marked contended by every wait and so costs a wake-up call at each unlock after it, a
// wake here costs the waker one system call, and none when it knows that nobody sleeps.

// Returns once `word` no longer holds `value` and a wake came, or at once when it already
// differs; may also return early, so the caller looks again.
void WaitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t value);

// Wakes one thread sleeping on `word`; change the word first.
void WakeOne(std::atomic<std::uint32_t>& word);

}  // namespace vantrel
