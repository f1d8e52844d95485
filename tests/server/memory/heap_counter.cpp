#include "heap_counter.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vantrel::testing_support {
namespace {

// Every block is preceded by its size, in a header that keeps the block's alignment.
constexpr std::size_t kHeaderBytes = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t)
                                                                                      : sizeof(std::size_t);

std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

void* Allocate(std::size_t size) {
  auto* base = static_cast<unsigned char*>(std::malloc(size + kHeaderBytes));
  if (base == nullptr) return nullptr;
  std::memcpy(base, &size, sizeof(size));
  const std::int64_t now = live_bytes.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
  std::int64_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return base + kHeaderBytes;
}

void* AllocateOrThrow(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}

void Deallocate(void* block) noexcept {
  if (block == nullptr) return;
  unsigned char* base = static_cast<unsigned char*>(block) - kHeaderBytes;
  std::size_t size = 0;
  std::memcpy(&size, base, sizeof(size));
  live_bytes.fetch_sub(static_cast<std::int64_t>(size));
  std::free(base);
}

}  // namespace

std::int64_t LiveHeapBytes() { return live_bytes.load(); }
std::int64_t PeakHeapBytes() { return peak_bytes.load(); }
void ResetHeapPeak() { peak_bytes.store(live_bytes.load()); }

}  // namespace vantrel::testing_support

using vantrel::testing_support::Allocate;
using vantrel::testing_support::AllocateOrThrow;
using vantrel::testing_support::Deallocate;

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Deallocate(block); }
void operator delete[](void* block) noexcept { Deallocate(block); }
void operator delete(void* block, std::size_t) noexcept { Deallocate(block); }
void operator delete[](void* block, std::size_t) noexcept { Deallocate(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Deallocate(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Deallocate(block); }
