#include "server/task_failures.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace vantrel {
namespace {

asio::awaitable<void> Throws() {
  throw std::runtime_error("a fault in a task");
  co_return;
}

// A task or handler that throws is an internal error: it is counted, the first one ends the
// server (here, a count of calls), and the worker that ran it goes on with the others' work.
TEST(TaskFailuresTest, WhatEscapesADetachedTaskOrAPostedHandlerIsReported) {
  int endings = 0;
  auto failures = std::make_shared<TaskFailures>([&endings] { ++endings; });
  asio::io_context io;
  bool later_work_ran = false;
  asio::co_spawn(io, Throws(), ReportEscapesTo(failures));
  asio::post(io, [] { throw std::runtime_error("a fault in a handler"); });
  asio::post(io, [&later_work_ran] { later_work_ran = true; });
  RunReportingFailures(io, *failures);
  EXPECT_EQ(failures->Count(), 2);
  EXPECT_EQ(endings, 1);
  EXPECT_TRUE(later_work_ran);
}

}  // namespace
}  // namespace vantrel
