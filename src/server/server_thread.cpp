#include "server/server_thread.hpp"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "server/io_error_text.hpp"
#include "server/server_main.hpp"
#include "server/task_failures.hpp"

namespace vantrel {

namespace {

// The same for every failure: the failure's own description is not shown.
constexpr const char* kPanicText = "WebSocket server thread panicked:\n\nan internal error ended the server.";

// Counts the worker threads still running, so that the runtime can wait for them to end:
// they are started detached, through the same starter as the program's other threads.
class RunningWorkers {
 public:
  void Started() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void Ended() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) ended_.notify_all();
  }
  void WaitForAll() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  int running_ = 0;
};

// The asynchronous runtime: the workers' context with its threads, and the server thread's own
// context on which ServerMain runs.
struct Runtime {
  asio::io_context workers;
  asio::io_context server{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  std::shared_ptr<RunningWorkers> running = std::make_shared<RunningWorkers>();
  // The first failure of a task stops the server's context: ServerMain ends where it stands.
  std::shared_ptr<TaskFailures> failures = std::make_shared<TaskFailures>([this] { server.stop(); });

  explicit Runtime(int thread_count) : workers(thread_count) {}

  // Stops the workers, waits for their threads, and destroys every task that has not ended
  // (which releases what each holds: connections, queues, the registry).
  ~Runtime() {
    keep_running.reset();
    workers.stop();
    running->WaitForAll();
  }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
};

int WorkerThreadCount() {
  const unsigned logical_processors = std::thread::hardware_concurrency();
  return logical_processors == 0 ? 1 : static_cast<int>(logical_processors);
}

// Empty when building failed, with the reason.
std::unique_ptr<Runtime> BuildRuntime(ThreadStarter start_worker, std::string& reason) {
  const int thread_count = WorkerThreadCount();
  std::unique_ptr<Runtime> runtime;
  try {
    runtime = std::make_unique<Runtime>(thread_count);
  } catch (const std::system_error& failure) {
    reason = IoErrorText(failure.code());
    return nullptr;
  }
  runtime->keep_running.emplace(runtime->workers.get_executor());
  for (int i = 0; i < thread_count; ++i) {
    runtime->running->Started();
    const bool started =
        start_worker([&workers = runtime->workers, failures = runtime->failures, running = runtime->running] {
          RunReportingFailures(workers, *failures);
          running->Ended();
        });
    if (!started) {
      // The workers already started are stopped and waited for as the runtime goes.
      runtime->running->Ended();
      reason = "a worker thread could not be started.";
      return nullptr;
    }
  }
  return runtime;
}

void WriteLineToStandardError(const std::string& text) {
  const std::string line = text + "\n";
  (void)std::fputs(line.c_str(), stderr);
  (void)std::fflush(stderr);
}

void WriteToStandardError(const ServerFailure& failure) { WriteLineToStandardError(ServerFailureLine(failure)); }

void RunServer(std::unique_ptr<RecordFeed> feed, ServerSettings settings) {
  if (!settings.report_failure) settings.report_failure = &WriteToStandardError;
  if (!settings.report_accept_pause) settings.report_accept_pause = &WriteLineToStandardError;
  const ServerFailureReport report = settings.report_failure;
  std::string reason;
  std::unique_ptr<Runtime> runtime = BuildRuntime(settings.start_worker, reason);
  if (!runtime) {
    report({ServerFailureKind::kError, "Creating the asynchronous runtime failed:\n\n" + reason});
    return;  // the feed, never started, is released here
  }

  // By the time the completion handler runs, ServerMain's frame, with everything it held, is
  // gone.
  std::exception_ptr failure;
  asio::co_spawn(runtime->server,
                 ServerMain(std::move(feed), std::move(settings), runtime->workers.get_executor(), runtime->failures),
                 [&failure](std::exception_ptr escaped) { failure = escaped; });
  RunReportingFailures(runtime->server, *runtime->failures);
  if (failure || runtime->failures->Count() > 0) report({ServerFailureKind::kPanic, kPanicText});
  runtime.reset();
}

}  // namespace

void ServerThreadBody(std::unique_ptr<RecordFeed> feed, ServerSettings settings) {
  std::shared_ptr<ServerControl> control = settings.control;
  RunServer(std::move(feed), std::move(settings));
  if (control) control->NotifyEnded();
}

}  // namespace vantrel
