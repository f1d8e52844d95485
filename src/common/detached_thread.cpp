#include "common/detached_thread.hpp"

#include <cstdint>
#include <memory>
#include <utility>

#ifdef _WIN32
#include <process.h>

#include "common/windows_handles.hpp"
#else
#include <pthread.h>
#endif

namespace vantrel {

namespace {

#ifdef _WIN32
unsigned __stdcall ThreadEntry(void* argument) {
  std::unique_ptr<ThreadBody> body(static_cast<ThreadBody*>(argument));
  (*body)();
  return 0;
}
#else
void* ThreadEntry(void* argument) {
  std::unique_ptr<ThreadBody> body(static_cast<ThreadBody*>(argument));
  (*body)();
  return nullptr;
}
#endif

}  // namespace

bool StartDetachedThread(ThreadBody body) {
  auto owned = std::make_unique<ThreadBody>(std::move(body));
#ifdef _WIN32
  // _beginthreadex rather than CreateThread, so the C runtime sets up its per-thread state.
  const UniqueThread thread(reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, static_cast<unsigned>(kDetachedThreadStackBytes), &ThreadEntry, owned.get(),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)));
  if (!thread) return false;
  (void)owned.release();
  return true;
#else
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool started = pthread_attr_setstacksize(&attributes, kDetachedThreadStackBytes) == 0 &&
                 pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0;
  pthread_t thread;
  started = started && pthread_create(&thread, &attributes, &ThreadEntry, owned.get()) == 0;
  pthread_attr_destroy(&attributes);
  if (started) (void)owned.release();
  return started;
#endif
}

}  // namespace vantrel
