#pragma once

#include <cstdint>

namespace vantrel::testing_support {

// Linking heap_counter.cpp into a test program replaces its global operator new and delete with
// ones that count the bytes they hold, so a test can tell what a structure keeps on the heap
// without reading the process's resident size (which depends on the allocator and the system).
// Aligned allocations are not counted.

// Bytes allocated with operator new and not yet deleted, over every thread.
[[nodiscard]] std::int64_t LiveHeapBytes();

// The most LiveHeapBytes has been since the last ResetHeapPeak.
[[nodiscard]] std::int64_t PeakHeapBytes();
void ResetHeapPeak();

}  // namespace vantrel::testing_support
