#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "server/fan_out_load.hpp"
#include "server/record_channel.hpp"
#include "server/record_history.hpp"
#include "server/replay_turns.hpp"
#include "server/websocket/connection.hpp"

namespace vantrel {

// Where a session goes on when a record wakes it: on the Broadcaster's strand while `load` says
// so (see SessionWakeUpPolicy), otherwise on the session's own executor.
struct SessionWakeUps {
  asio::any_io_executor fan_out;  // empty: always on the session's own executor
  std::shared_ptr<const FanOutLoad> load;
};

// The records a client asked for from the history before its queue's: numbered [next, join).
// The session takes them from the history itself, a chunk at a time, so that no pass ever copies
// them; one that finds some let go before it got to them (it read too slowly) ends. With
// `turns`, it waits for a turn before its first record (its queue filling meanwhile, to its
// bound as ever) and gives it back after its last.
struct HistoryReplay {
  std::shared_ptr<const RecordHistory> history;
  std::uint64_t next = 0;
  std::uint64_t join = 0;
  std::shared_ptr<ReplayTurns> turns;
  std::chrono::milliseconds stall_limit = kDefaultReplayStallLimit;
};

// Serves one WebSocket client: writes its history replay, if any, then each record of its
// ClientQueue, each as one binary message, flushed at once, answers each ping with one pong, and
// ends on a close, a receive error, the end of the stream, a failed record send, an overflowed
// queue (also while a send waits for a client that stopped reading), or a replay's client that
// took nothing for the stall limit. When both sources are ready it takes either first with equal
// chance, drawn afresh on every look; it lets the other tasks of its worker run after every
// chunk of a replay, and after every 64 records while its queue never runs dry. Ending releases the queue first, then the connection,
// which closes the socket without a close frame. Any worker may run it: it is one sequential
// task, and what other threads tell it comes through its queue.
[[nodiscard]] asio::awaitable<void> ClientSession(ws::Connection connection, RecordReceiver queue,
                                                  SessionWakeUps wake_ups = {}, HistoryReplay replay = {});

}  // namespace vantrel
