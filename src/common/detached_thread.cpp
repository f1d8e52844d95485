#include "common/detached_thread.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace vantrel {

namespace {

std::atomic<bool> fail_thread_starts{false};

using Body = std::function<void()>;

#ifdef _WIN32
unsigned __stdcall ThreadEntry(void* argument) {
  std::unique_ptr<Body> body(static_cast<Body*>(argument));
  (*body)();
  return 0;
}
#else
void* ThreadEntry(void* argument) {
  std::unique_ptr<Body> body(static_cast<Body*>(argument));
  (*body)();
  return nullptr;
}
#endif

}  // namespace

void FailThreadStartsForTesting(bool fail) { fail_thread_starts.store(fail); }

bool StartDetachedThread(std::function<void()> body) {
  if (fail_thread_starts.load()) return false;
  auto owned = std::make_unique<Body>(std::move(body));
#ifdef _WIN32
  // _beginthreadex rather than CreateThread, so the C runtime sets up its per-thread state.
  const std::uintptr_t handle =
      _beginthreadex(nullptr, static_cast<unsigned>(kDetachedThreadStackBytes), &ThreadEntry, owned.get(),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return false;
  owned.release();
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return true;
#else
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool started = pthread_attr_setstacksize(&attributes, kDetachedThreadStackBytes) == 0 &&
                 pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0;
  pthread_t thread;
  started = started && pthread_create(&thread, &attributes, &ThreadEntry, owned.get()) == 0;
  pthread_attr_destroy(&attributes);
  if (started) owned.release();
  return started;
#endif
}

}  // namespace vantrel
