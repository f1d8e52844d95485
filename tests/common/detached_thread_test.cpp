#include "common/detached_thread.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <utility>

#ifdef _WIN32
#include "common/windows_handles.hpp"
#endif

namespace vantrel {
namespace {

// The end of the thread that made it. Under Wine, a process that ends while one of its threads
// is still on its way out has been seen killed by a signal: a test that starts a thread ends
// after it. On Linux a detached thread cannot be waited on, nor need be.
class ThreadEnd {
 public:
  static ThreadEnd OfCurrentThread() {
    ThreadEnd end;
#ifdef _WIN32
    HANDLE thread = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE,
                        0)) {
      end.thread_ = UniqueThread(thread);
    }
#endif
    return end;
  }

  // True once the thread has ended.
  [[nodiscard]] bool Wait() const {
#ifdef _WIN32
    return thread_ && WaitForSingleObject(thread_.get(), 60'000) == WAIT_OBJECT_0;
#else
    return true;
#endif
  }

 private:
#ifdef _WIN32
  UniqueThread thread_;
#endif
};

// A body may own what only moves (a channel's end, a promise): no shared box is needed.
TEST(DetachedThreadTest, RunsABodyThatOwnsMoveOnlyValues) {
  std::promise<int> ran;
  std::future<int> result = ran.get_future();
  std::promise<ThreadEnd> started;
  std::future<ThreadEnd> end = started.get_future();
  ASSERT_TRUE(StartDetachedThread([owned = std::make_unique<int>(42), ran = std::move(ran),
                                   started = std::move(started)]() mutable {
    started.set_value(ThreadEnd::OfCurrentThread());
    ran.set_value(*owned);
  }));
  EXPECT_EQ(result.get(), 42);
  EXPECT_TRUE(end.get().Wait());
}

}  // namespace
}  // namespace vantrel
