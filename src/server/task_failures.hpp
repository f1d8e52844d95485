#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/io_context.hpp>

namespace vantrel {

// Where an exception that escapes one of the server's detached tasks or posted handlers goes.
// None is expected (expected failures are values), so each is an internal error: the first one
// calls `on_first`, which ends the server, and the server thread then reports it as a panic,
// as it does a failure escaping ServerMain. Nothing is lost without a trace.
class TaskFailures {
 public:
  explicit TaskFailures(std::function<void()> on_first) : on_first_(std::move(on_first)) {}

  void Report(std::exception_ptr failure) {
    std::function<void()> first;
    {
      std::lock_guard lock(mutex_);
      ++count_;
      if (first_) return;
      first_ = std::move(failure);
      first = std::move(on_first_);
    }
    if (first) first();
  }

  [[nodiscard]] int Count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  mutable std::mutex mutex_;
  std::exception_ptr first_;
  int count_ = 0;
  std::function<void()> on_first_;
};

// The completion handler of a detached task (for co_spawn): reports what escapes it.
[[nodiscard]] inline auto ReportEscapesTo(std::shared_ptr<TaskFailures> failures) {
  return [failures = std::move(failures)](std::exception_ptr escaped) {
    if (escaped && failures) failures->Report(escaped);
  };
}

// Runs `context` until it is stopped or out of work. A handler that throws is reported, and the
// worker goes on with the others' work rather than ending with its thread.
inline void RunReportingFailures(asio::io_context& context, TaskFailures& failures) {
  for (;;) {
    try {
      context.run();
      return;
    } catch (...) {
      failures.Report(std::current_exception());
    }
  }
}

}  // namespace vantrel
