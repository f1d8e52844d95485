#pragma once

#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "server/record_channel.hpp"
#include "server/websocket/connection.hpp"

namespace vantrel {

// Serves one WebSocket client: writes each record of its ClientQueue as one binary message,
// flushed at once, answers each ping with one pong, and ends on a close, a receive error, the
// end of the stream, a failed record send, or an overflowed queue (also while a send waits for
// a client that stopped reading). When both sources are ready it takes either first with equal
// chance, drawn afresh on every look, and while its queue never runs dry it lets the other tasks
// of its worker run after every 64 records. Ending releases the queue first, then the connection,
// which closes the socket without a close frame. Any worker may run it: it is one sequential
// task, and what other threads tell it comes through its queue.
[[nodiscard]] asio::awaitable<void> ClientSession(ws::Connection connection, RecordReceiver queue);

}  // namespace vantrel
