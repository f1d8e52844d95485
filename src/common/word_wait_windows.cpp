#include "common/word_wait.hpp"

#include <windows.h>

namespace vantrel {

void WaitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t value) {
  // Compares the word with `value` and sleeps only while they are equal.
  (void)WaitOnAddress(const_cast<std::atomic<std::uint32_t>*>(&word), &value, sizeof value, INFINITE);
}

void WakeOne(std::atomic<std::uint32_t>& word) { WakeByAddressSingle(&word); }

}  // namespace vantrel
