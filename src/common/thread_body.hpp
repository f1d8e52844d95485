#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace vantrel {

// A move-only callable with no arguments and no result: what a thread runs. Unlike
// std::function it takes callables that own move-only values (a channel's end, say).
class ThreadBody {
 public:
  ThreadBody() = default;
  template <typename F>
    requires(!std::same_as<std::remove_cvref_t<F>, ThreadBody> && std::invocable<std::remove_cvref_t<F>&>)
  ThreadBody(F&& callable)  // NOLINT(google-explicit-constructor): a lambda converts as it does to std::function
      : callable_(std::make_unique<Holder<std::remove_cvref_t<F>>>(std::forward<F>(callable))) {}

  [[nodiscard]] explicit operator bool() const noexcept { return callable_ != nullptr; }
  void operator()() { callable_->Run(); }

 private:
  struct Callable {
    virtual ~Callable() = default;
    virtual void Run() = 0;
  };
  template <typename F>
  struct Holder final : Callable {
    explicit Holder(F&& f) : callable(std::move(f)) {}
    explicit Holder(const F& f) : callable(f) {}
    void Run() override { callable(); }
    F callable;
  };

  std::unique_ptr<Callable> callable_;
};

}  // namespace vantrel
