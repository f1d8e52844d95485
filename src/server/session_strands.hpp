#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

namespace vantrel {

// Client sessions share strands, a few clients on each. A record fanned out to the clients of
// one strand then costs one hand-off to the runtime instead of one per client, so a second
// client does not wake a second worker for every record; beyond a strand's few clients the
// sessions spread over more strands, and so over every worker.
class SessionStrands : public std::enable_shared_from_this<SessionStrands> {
 public:
  // Each strand is made from `workers`, so it keeps that executor's properties.
  SessionStrands(asio::any_io_executor workers, std::size_t sessions_per_strand);

  // One session's place on a strand. It gives the place back when it goes.
  class Place {
   public:
    Place(std::shared_ptr<SessionStrands> strands, std::size_t index) noexcept;
    Place(Place&& other) noexcept;
    Place& operator=(Place&&) = delete;
    ~Place();

    [[nodiscard]] const asio::any_io_executor& executor() const noexcept { return executor_; }

   private:
    std::shared_ptr<SessionStrands> strands_;
    std::size_t index_;
    asio::any_io_executor executor_;
  };

  // The first strand with room for one more session; a new strand when all are full.
  [[nodiscard]] Place Take();

 private:
  struct Slot {
    asio::any_io_executor strand;
    std::size_t sessions = 0;
  };

  asio::any_io_executor workers_;
  std::size_t sessions_per_strand_;
  std::mutex mutex_;
  std::vector<Slot> slots_;
};

}  // namespace vantrel
