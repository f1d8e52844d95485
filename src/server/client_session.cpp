#include "server/client_session.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/post.hpp>
#include <asio/socket_base.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace vantrel {

namespace {

// Records a session sends before it lets other tasks run, when its queue never runs dry.
constexpr int kRecordsPerTurn = 64;
// Records of a history replay taken from the history at a time (one lock); the session lets
// other tasks run after each chunk: 32 sends are about a tenth of a millisecond of its worker.
constexpr std::size_t kReplayChunkRecords = 32;

enum class Source { kQueue, kClient };
constexpr std::array<Source, 2> kQueueFirst{Source::kQueue, Source::kClient};
constexpr std::array<Source, 2> kClientFirst{Source::kClient, Source::kQueue};

// What the session knows about its socket without asking the system: whether unread bytes
// may be there, and which readiness waits are outstanding. The waits' handlers run on any
// worker, so they only set a flag and wake the session through its queue's waker.
class SocketReadiness {
 public:
  SocketReadiness(ws::Connection& connection, RecordWaker waker)
      : connection_(connection), waker_(std::move(waker)), flags_(std::make_shared<Flags>()) {}

  // The client's next message, error or end of stream if one is there without waiting. Reads
  // the socket only while it may hold bytes, so an idle client costs no system call per look.
  std::optional<ws::ReceiveResult> Look() {
    if (std::optional<ws::ReceiveResult> result = connection_.TryReceive()) return result;
    if (flags_->readable.exchange(false)) {
      may_hold_bytes_ = true;
      waiting_readable_ = false;
    }
    if (!may_hold_bytes_) {
      // A queue that never runs dry keeps the session from waiting: the socket is watched
      // meanwhile, so that the client's bytes count as ready as soon as they are there.
      WatchReadable();
      return std::nullopt;
    }
    may_hold_bytes_ = connection_.ReadAvailable();
    return connection_.TryReceive();
  }

  // Before the session waits: asks the runtime to tell when the socket has something, unless it
  // may hold bytes already (then the session must not wait at all) or a wait is outstanding.
  // False when the session should look again instead of waiting.
  bool PrepareToWait() {
    if (flags_->readable.load() || may_hold_bytes_) return false;
    WatchReadable();
    return true;
  }

  // Keeps one readiness wait outstanding once the socket has been drained; the next look
  // after it fires reads again. Starting it costs a system call, the waiting none.
  void WatchReadable() {
    if (waiting_readable_ || connection_.ReadingEnded()) return;
    waiting_readable_ = true;
    Notify(asio::socket_base::wait_read, &Flags::readable);
  }

  // The session has seen the socket readable by a wait of its own.
  void SocketReadable() { may_hold_bytes_ = true; }

  // Asks to be told when the socket takes data again; true once it has told so.
  bool Writable() {
    if (flags_->writable.exchange(false)) {
      waiting_writable_ = false;
      return true;
    }
    if (!waiting_writable_) {
      waiting_writable_ = true;
      Notify(asio::socket_base::wait_write, &Flags::writable);
    }
    return false;
  }

 private:
  struct Flags {
    std::atomic<bool> readable{false};
    std::atomic<bool> writable{false};
  };

  void Notify(asio::socket_base::wait_type type, std::atomic<bool> Flags::*flag) {
    connection_.socket().async_wait(type, [flags = flags_, flag, waker = waker_](const std::error_code&) {
      // Readiness, an error or a cancellation: the next read or write tells.
      ((*flags).*flag).store(true);
      waker.Wake();
    });
  }

  ws::Connection& connection_;
  RecordWaker waker_;
  std::shared_ptr<Flags> flags_;
  bool may_hold_bytes_ = true;  // nothing is known about the socket at the start
  bool waiting_readable_ = false;
  bool waiting_writable_ = false;
};

// How long a replay's client has taken nothing: the time of its socket's last progress, and a
// timer that wakes the session through its queue's waker when the limit would pass. A replay
// that ends on it gives back its turn, its chunk and its queue, on a quiet stream too, where
// its queue would never overflow.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  StallWatch(const asio::any_io_executor& executor, std::chrono::milliseconds limit, RecordWaker waker)
      : timer_(executor), limit_(limit), waker_(std::move(waker)) {}

  void Progress() { last_progress_ = Clock::now(); }

  // Before the session waits for the socket: true once the limit has passed since the last
  // progress; otherwise the session is woken by then at the latest.
  bool Passed() {
    const Clock::time_point now = Clock::now();
    const Clock::time_point due = last_progress_ + limit_;
    if (now >= due) return true;
    if (armed_until_ <= now) {
      armed_until_ = due;
      timer_.expires_at(due);
      // Fired or cancelled: the session looks again either way.
      timer_.async_wait([waker = waker_](const std::error_code&) { waker.Wake(); });
    }
    return false;
  }

 private:
  asio::steady_timer timer_;
  std::chrono::milliseconds limit_;
  RecordWaker waker_;
  Clock::time_point last_progress_ = Clock::now();
  Clock::time_point armed_until_{};
};

// Writes one message and completes once it has been written to the socket. While the socket
// takes no more, the session waits for it to become writable, and also for its queue to
// overflow: a client that stopped reading is then given up, without touching the socket from
// another thread. With `stall`, it is also given up once its socket has taken nothing for the
// watch's limit.
asio::awaitable<std::error_code> SendUnlessOverflowed(ws::Connection& connection, RecordReceiver& queue,
                                                      SocketReadiness& socket, ws::MessageKind kind,
                                                      std::span<const std::uint8_t> payload,
                                                      StallWatch* stall = nullptr) {
  // The message before went out whole, so the socket has just taken bytes.
  if (stall != nullptr) stall->Progress();
  if (const std::error_code error = connection.StartSend(kind, payload)) co_return error;
  while (!connection.SendFinished()) {
    if (socket.Writable()) {
      if (const std::error_code error = connection.ContinueSend()) co_return error;
      if (stall != nullptr) stall->Progress();
      continue;
    }
    if (stall != nullptr && stall->Passed()) co_return make_error_code(std::errc::timed_out);
    co_await queue.WaitForOverflow();
    if (queue.Overflowed()) co_return make_error_code(std::errc::no_buffer_space);
  }
  co_return std::error_code{};
}

// Acts on what the client sent; false when the session ends.
asio::awaitable<bool> AnswerClient(ws::Connection& connection, RecordReceiver& queue, SocketReadiness& socket,
                                   const ws::ReceiveResult& incoming) {
  if (incoming.kind != ws::ReceiveResult::Kind::kMessage) co_return false;
  switch (incoming.message.kind) {
    case ws::MessageKind::kPing: {
      // A failed pong is ignored: a broken connection shows itself in a later look.
      const std::error_code ignored = co_await SendUnlessOverflowed(connection, queue, socket, ws::MessageKind::kPong,
                                                                    incoming.message.payload);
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

// Where the next wake-up by a record resumes the session; null for its own executor.
const asio::any_io_executor* ResumeOn(const SessionWakeUps& wake_ups) {
  if (!wake_ups.fan_out || !wake_ups.load || !wake_ups.load->WakeOnStrand()) return nullptr;
  return &wake_ups.fan_out;
}

// The history's records a session replays, in chunks of shares taken under the history's lock,
// in its turn.
class Replay {
 public:
  explicit Replay(HistoryReplay replay) : replay_(std::move(replay)) {}

  [[nodiscard]] bool Pending() const noexcept { return replay_.history && replay_.next < replay_.join; }
  [[nodiscard]] std::chrono::milliseconds stall_limit() const noexcept { return replay_.stall_limit; }

  // Whether the replay may go on now; the first call joins the line for a turn, and `waker` is
  // used once the turn comes.
  bool HasTurn(const RecordWaker& waker) {
    if (!replay_.turns) return true;
    if (!in_line_) {
      place_ = replay_.turns->Join(waker);
      in_line_ = true;
    }
    return place_.HasTurn();
  }

  // The next record; empty when some were let go before the session got to them.
  std::optional<QueuedRecord> Take() {
    if (taken_ == chunk_.size()) {
      taken_ = 0;
      const std::uint64_t first = replay_.history->SharesFrom(replay_.next, replay_.join, kReplayChunkRecords, chunk_);
      if (first != replay_.next || chunk_.empty()) return std::nullopt;
    }
    ++replay_.next;
    QueuedRecord record = std::move(chunk_[taken_++]);
    if (!Pending()) {
      // The last one lets go of the chunk's shares, so the history alone decides what is kept,
      // and gives the turn to the next in line.
      chunk_ = {};
      taken_ = 0;
      place_ = {};
    }
    return record;
  }

  // Whether the record taken last was its chunk's last (or the replay's).
  [[nodiscard]] bool ChunkTaken() const noexcept { return taken_ == chunk_.size(); }

 private:
  HistoryReplay replay_;
  std::vector<QueuedRecord> chunk_;
  std::size_t taken_ = 0;
  ReplayTurns::Place place_;
  bool in_line_ = false;
};

asio::awaitable<void> Serve(ws::Connection& connection, RecordReceiver& queue, const SessionWakeUps& wake_ups,
                            Replay& replay) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  std::minstd_rand random(std::random_device{}());
  std::bernoulli_distribution coin(0.5);
  SocketReadiness client(connection, queue.Waker());
  StallWatch stall(executor, replay.stall_limit(), queue.Waker());
  int records_this_turn = 0;
  for (;;) {
    if (queue.Overflowed()) co_return;
    bool queue_closed = false;
    std::optional<QueuedRecord> record;
    std::optional<ws::ReceiveResult> incoming;
    // Both sources are looked at without waiting, in an order drawn afresh on every look, so
    // that neither can keep the other waiting.
    bool from_replay = false;
    for (const Source source : coin(random) ? kQueueFirst : kClientFirst) {
      if (source == Source::kQueue && replay.Pending()) {
        // The queue's records come after the replay's: until its turn, only the client is
        // looked at.
        if (!replay.HasTurn(queue.Waker())) continue;
        record = replay.Take();
        if (!record) co_return;
        from_replay = true;
        break;
      }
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
      if (co_await SendUnlessOverflowed(connection, queue, client, ws::MessageKind::kBinary, record->bytes(),
                                        from_replay ? &stall : nullptr)) {
        co_return;
      }
      // A replay, or a queue that never runs dry, would keep this task running for good; it
      // steps aside now and then, so that the other tasks of its worker get their turn.
      if (from_replay ? replay.ChunkTaken() : ++records_this_turn == kRecordsPerTurn) {
        records_this_turn = 0;
        co_await asio::post(executor, asio::use_awaitable);
      }
      continue;
    }
    if (incoming) {
      if (!co_await AnswerClient(connection, queue, client, *incoming)) co_return;
      continue;
    }
    if (!client.PrepareToWait()) continue;
    records_this_turn = 0;
    if (replay.Pending()) {
      // Waiting for its turn: the turn and the client's bytes wake it, its queue's records not.
      co_await queue.WaitForOverflow();
      continue;
    }
    // One wait for both sources: a queued record and the socket's readiness both end it, and
    // it takes nothing, so nothing is lost.
    if (queue_closed) {
      co_await connection.WaitReadable();
      client.SocketReadable();
    } else {
      co_await queue.WaitNonEmpty(ResumeOn(wake_ups));
    }
  }
}

}  // namespace

asio::awaitable<void> ClientSession(ws::Connection connection, RecordReceiver queue, SessionWakeUps wake_ups,
                                    HistoryReplay replay) {
  Replay history(std::move(replay));
  co_await Serve(connection, queue, wake_ups, history);
  // The queue goes first: the next send into it fails and the Broadcaster drops the entry.
  queue.Release();
  // The connection goes with the task: its socket is closed with nothing written.
}

}  // namespace vantrel
