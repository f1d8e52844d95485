#pragma once

#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "server/record_channel.hpp"
#include "server/websocket/connection.hpp"

namespace vantrel {

// Lets the Broadcaster's side end a session that cannot notice its end by itself: a client
// that stopped reading leaves its session inside a send that does not complete. Used only on
// the session's strand.
class SessionInterrupt {
 public:
  // Cancels whatever the session is waiting for on its socket; the session then ends.
  void Interrupt();

 private:
  friend class SessionSocketBinding;
  asio::ip::tcp::socket* socket_ = nullptr;  // the running session's socket
};

// Serves one WebSocket client: writes each record of its ClientQueue as one binary message,
// flushed at once, answers each ping with one pong, and ends on a close, a receive error, the
// end of the stream, a failed record send, or an overflowed queue. When both sources are ready
// it takes either first with equal chance, drawn afresh on every look. Ending releases the
// queue first, then the connection, which closes the socket without a close frame. Run it on
// a strand; `interrupt` is used on that same strand.
[[nodiscard]] asio::awaitable<void> ClientSession(ws::Connection connection, RecordReceiver queue,
                                                  std::shared_ptr<SessionInterrupt> interrupt);

}  // namespace vantrel
