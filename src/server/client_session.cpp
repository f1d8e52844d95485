#include "server/client_session.hpp"

#include <array>
#include <optional>
#include <random>
#include <utility>

#include <asio/experimental/awaitable_operators.hpp>

namespace vantrel {

// Points the interrupt at the session's socket for as long as the session runs, however it
// ends.
class SessionSocketBinding {
 public:
  SessionSocketBinding(SessionInterrupt& interrupt, asio::ip::tcp::socket& socket) : interrupt_(interrupt) {
    interrupt_.socket_ = &socket;
  }
  ~SessionSocketBinding() { interrupt_.socket_ = nullptr; }
  SessionSocketBinding(const SessionSocketBinding&) = delete;
  SessionSocketBinding& operator=(const SessionSocketBinding&) = delete;

 private:
  SessionInterrupt& interrupt_;
};

void SessionInterrupt::Interrupt() {
  if (socket_ == nullptr) return;
  std::error_code ignored;
  socket_->cancel(ignored);
}

namespace {

enum class Source { kQueue, kClient };
constexpr std::array<Source, 2> kQueueFirst{Source::kQueue, Source::kClient};
constexpr std::array<Source, 2> kClientFirst{Source::kClient, Source::kQueue};

// The client's next message, error or end of stream if one is there without waiting.
std::optional<ws::ReceiveResult> LookAtClient(ws::Connection& connection) {
  if (std::optional<ws::ReceiveResult> result = connection.TryReceive()) return result;
  connection.ReadAvailable();
  return connection.TryReceive();
}

// Acts on what the client sent; false when the session ends.
asio::awaitable<bool> AnswerClient(ws::Connection& connection, const ws::ReceiveResult& incoming) {
  if (incoming.kind != ws::ReceiveResult::Kind::kMessage) co_return false;
  switch (incoming.message.kind) {
    case ws::MessageKind::kPing: {
      // A failed pong is ignored: a broken connection shows itself in a later look.
      const std::error_code ignored = co_await connection.SendAndFlush(ws::MessageKind::kPong, incoming.message.payload);
      (void)ignored;
      co_return true;
    }
    case ws::MessageKind::kClose:
      // No close message goes back: the connection is simply closed.
      co_return false;
    case ws::MessageKind::kPong:
    case ws::MessageKind::kText:
    case ws::MessageKind::kBinary:
      co_return true;
  }
  co_return true;
}

asio::awaitable<void> Serve(ws::Connection& connection, RecordReceiver& queue) {
  using namespace asio::experimental::awaitable_operators;
  std::minstd_rand random(std::random_device{}());
  std::bernoulli_distribution coin(0.5);
  for (;;) {
    if (queue.Overflowed()) co_return;
    bool queue_closed = false;
    std::optional<EventRecord> record;
    std::optional<ws::ReceiveResult> incoming;
    // Both sources are looked at without waiting, in an order drawn afresh on every look, so
    // that neither can keep the other waiting.
    for (const Source source : coin(random) ? kQueueFirst : kClientFirst) {
      if (source == Source::kQueue) {
        Taken taken = queue.TryReceive();
        if (taken.status == TakeStatus::kOverflowed) co_return;
        queue_closed = taken.status == TakeStatus::kClosed;
        if (taken.status == TakeStatus::kRecord) {
          record = std::move(taken.record);
          break;
        }
      } else {
        incoming = LookAtClient(connection);
        if (incoming) break;
      }
    }

    if (record) {
      // The record's bytes are the message payload as they are; a failed send loses the record
      // and ends the session.
      if (co_await connection.SendAndFlush(ws::MessageKind::kBinary, *record)) co_return;
      continue;
    }
    if (incoming) {
      if (!co_await AnswerClient(connection, *incoming)) co_return;
      continue;
    }
    // Neither wait takes anything, so whichever finishes first, nothing is lost.
    if (queue_closed) {
      co_await connection.WaitReadable();
    } else {
      co_await (connection.WaitReadable() || queue.WaitNonEmpty());
    }
  }
}

}  // namespace

asio::awaitable<void> ClientSession(ws::Connection connection, RecordReceiver queue,
                                    std::shared_ptr<SessionInterrupt> interrupt) {
  {
    SessionSocketBinding binding(*interrupt, connection.socket());
    co_await Serve(connection, queue);
  }
  // The queue goes first: the next send into it fails and the Broadcaster drops the entry.
  queue.Release();
  // The connection goes with the task: its socket is closed with nothing written.
}

}  // namespace vantrel
