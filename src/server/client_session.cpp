#include "server/client_session.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <random>
#include <utility>

#include <asio/socket_base.hpp>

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

// What the session knows about the client's side of the socket without asking the system:
// whether unread bytes may be there, and whether a readiness wait is outstanding. The wait's
// handler runs on any worker, so it only sets a flag and wakes the session through its queue.
class ClientReadiness {
 public:
  ClientReadiness(ws::Connection& connection, RecordWaker waker)
      : connection_(connection), waker_(std::move(waker)), readable_(std::make_shared<std::atomic<bool>>(false)) {}

  // The client's next message, error or end of stream if one is there without waiting. Reads
  // the socket only while it may hold bytes, so an idle client costs no system call per look.
  std::optional<ws::ReceiveResult> Look() {
    if (std::optional<ws::ReceiveResult> result = connection_.TryReceive()) return result;
    if (readable_->exchange(false)) {
      may_hold_bytes_ = true;
      waiting_ = false;
    }
    if (!may_hold_bytes_) return std::nullopt;
    may_hold_bytes_ = connection_.ReadAvailable();
    return connection_.TryReceive();
  }

  // Before the session waits: asks the runtime to tell when the socket has something, unless it
  // may hold bytes already (then the session must not wait at all) or a wait is outstanding.
  // False when the session should look again instead of waiting.
  bool PrepareToWait() {
    if (readable_->load() || may_hold_bytes_) return false;
    if (waiting_ || connection_.ReadingEnded()) return true;
    waiting_ = true;
    connection_.socket().async_wait(asio::socket_base::wait_read,
                                    [readable = readable_, waker = waker_](const std::error_code&) {
                                      // Readiness, an error or a cancellation: the next read tells.
                                      readable->store(true);
                                      waker.Wake();
                                    });
    return true;
  }

  // The session has seen the socket readable by a wait of its own.
  void SocketReadable() { may_hold_bytes_ = true; }

 private:
  ws::Connection& connection_;
  RecordWaker waker_;
  std::shared_ptr<std::atomic<bool>> readable_;
  bool may_hold_bytes_ = true;  // nothing is known about the socket at the start
  bool waiting_ = false;
};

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
  std::minstd_rand random(std::random_device{}());
  std::bernoulli_distribution coin(0.5);
  ClientReadiness client(connection, queue.Waker());
  for (;;) {
    if (queue.Overflowed()) co_return;
    bool queue_closed = false;
    std::optional<QueuedRecord> record;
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
        incoming = client.Look();
        if (incoming) break;
      }
    }

    if (record) {
      // The record's bytes are the message payload as they are; a failed send loses the record
      // and ends the session.
      if (connection.StartSend(ws::MessageKind::kBinary, record->bytes())) co_return;
      if (!connection.SendFinished() && co_await connection.FinishSend()) co_return;
      continue;
    }
    if (incoming) {
      if (!co_await AnswerClient(connection, *incoming)) co_return;
      continue;
    }
    if (!client.PrepareToWait()) continue;
    // One wait for both sources: a queued record and the socket's readiness both end it, and
    // it takes nothing, so nothing is lost.
    if (queue_closed) {
      co_await connection.WaitReadable();
      client.SocketReadable();
    } else {
      co_await queue.WaitNonEmpty();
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
