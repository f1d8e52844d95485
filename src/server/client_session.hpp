#pragma once

#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "server/admission_slot.hpp"
#include "server/record_channel.hpp"
#include "server/record_history.hpp"
#include "server/websocket/connection.hpp"

namespace vantrel {

// Where a session goes on when a record wakes it. While few clients are connected, on the
// Broadcaster's strand: the sessions a fan-out pass woke then run on the worker that ran the
// pass, one after another, instead of each waking a worker of its own, which costs more than
// their sends. With many clients, each on its own, so that the workers share the sends.
struct SessionWakeUps {
  asio::any_io_executor fan_out;  // empty: always on the session's own executor
  std::shared_ptr<const AdmissionCount> clients;
  int few = 16;
};

// The records a client asked for from the history before its queue's: numbered [next, join).
// The session takes them from the history itself, a chunk at a time, so that no pass ever copies
// them; one that finds some let go before it got to them (it read too slowly) ends.
struct HistoryReplay {
  std::shared_ptr<const RecordHistory> history;
  std::uint64_t next = 0;
  std::uint64_t join = 0;
};

// Serves one WebSocket client: writes its history replay, if any, then each record of its
// ClientQueue, each as one binary message, flushed at once, answers each ping with one pong, and ends on a close, a receive error, the
// end of the stream, a failed record send, or an overflowed queue (also while a send waits for
// a client that stopped reading). When both sources are ready it takes either first with equal
// chance, drawn afresh on every look, and while its queue never runs dry it lets the other tasks
// of its worker run after every 64 records. Ending releases the queue first, then the connection,
// which closes the socket without a close frame. Any worker may run it: it is one sequential
// task, and what other threads tell it comes through its queue.
[[nodiscard]] asio::awaitable<void> ClientSession(ws::Connection connection, RecordReceiver queue,
                                                  SessionWakeUps wake_ups = {}, HistoryReplay replay = {});

}  // namespace vantrel
