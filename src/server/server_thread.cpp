#include "server/server_thread.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "server/io_error_text.hpp"
#include "server/server_main.hpp"

namespace vantrel {

namespace {

// The same for every failure: the failure's own description is not shown.
constexpr const char* kPanicText = "WebSocket server thread panicked:\n\nan internal error ended the server.";

std::mutex runtime_failure_mutex;
std::error_code runtime_failure_for_testing;

std::error_code RuntimeFailureForTesting() {
  std::lock_guard lock(runtime_failure_mutex);
  return runtime_failure_for_testing;
}

// The asynchronous runtime: the workers' context with its threads, and the server thread's own
// context on which ServerMain runs.
struct Runtime {
  asio::io_context workers;
  asio::io_context server{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  std::vector<std::thread> threads;

  explicit Runtime(int thread_count) : workers(thread_count) {}

  // Stops the workers, waits for their threads, and destroys every task that has not ended
  // (which releases what each holds: connections, queues, the registry).
  ~Runtime() {
    keep_running.reset();
    workers.stop();
    for (std::thread& thread : threads) thread.join();
  }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
};

int WorkerThreadCount() {
  const unsigned logical_processors = std::thread::hardware_concurrency();
  return logical_processors == 0 ? 1 : static_cast<int>(logical_processors);
}

// Empty when building failed; the error when it failed with one (worker threads that cannot
// be created give none: the thread just ends).
std::unique_ptr<Runtime> BuildRuntime(std::error_code& error) {
  const int thread_count = WorkerThreadCount();
  std::unique_ptr<Runtime> runtime;
  try {
    if (const std::error_code failure = RuntimeFailureForTesting()) throw std::system_error(failure);
    runtime = std::make_unique<Runtime>(thread_count);
  } catch (const std::system_error& failure) {
    error = failure.code();
    return nullptr;
  }
  runtime->keep_running.emplace(runtime->workers.get_executor());
  try {
    for (int i = 0; i < thread_count; ++i) runtime->threads.emplace_back([&workers = runtime->workers] { workers.run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return runtime;
}

void WriteToStandardError(const ServerFailure& failure) {
  const std::string line = ServerFailureLine(failure) + "\n";
  (void)std::fputs(line.c_str(), stderr);
  (void)std::fflush(stderr);
}

void RunServer(std::unique_ptr<RecordFeed> feed, ServerSettings settings) {
  if (!settings.report_failure) settings.report_failure = &WriteToStandardError;
  const ServerFailureReport report = settings.report_failure;
  std::error_code runtime_error;
  std::unique_ptr<Runtime> runtime = BuildRuntime(runtime_error);
  if (!runtime) {
    if (runtime_error) {
      report({ServerFailureKind::kError, "Creating the asynchronous runtime failed:\n\n" + IoErrorText(runtime_error)});
    }
    return;  // the feed, never started, is released here
  }

  // By the time the completion handler runs, ServerMain's frame, with everything it held, is
  // gone.
  std::exception_ptr failure;
  asio::co_spawn(runtime->server,
                 ServerMain(std::move(feed), std::move(settings), runtime->workers.get_executor()),
                 [&failure](std::exception_ptr escaped) { failure = escaped; });
  runtime->server.run();
  if (failure) report({ServerFailureKind::kPanic, kPanicText});
  runtime.reset();
}

}  // namespace

void FailRuntimeCreationForTesting(std::error_code error) {
  std::lock_guard lock(runtime_failure_mutex);
  runtime_failure_for_testing = error;
}

void ServerThreadBody(std::unique_ptr<RecordFeed> feed, ServerSettings settings) {
  std::shared_ptr<ServerControl> control = settings.control;
  RunServer(std::move(feed), std::move(settings));
  if (control) control->NotifyEnded();
}

}  // namespace vantrel
