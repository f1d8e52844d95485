#include "server/http/serve_page.hpp"

#include <array>
#include <optional>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "server/http/page_answer.hpp"

namespace vantrel::http {

asio::awaitable<void> ServePage(asio::ip::tcp::socket socket, const ws::RequestHead& request,
                                std::span<const page::PageFile> page, std::span<const LiveRoute> live_routes) {
  const std::optional<PageAnswer> answer = AnswerPageRequest(request, page, live_routes);
  std::error_code ignored;
  if (answer) {
    const std::array<asio::const_buffer, 3> buffers{asio::buffer(answer->head),
                                                   asio::buffer(answer->body.data(), answer->body.size()),
                                                   asio::buffer(answer->live_body)};
    auto [error, written] = co_await asio::async_write(socket, buffers, asio::experimental::as_tuple(asio::use_awaitable));
    (void)written;
    // The end of the response is the end of the connection (Connection: close): the peer reads
    // everything before it sees the end of the stream.
    if (!error) socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  }
  socket.close(ignored);
}

}  // namespace vantrel::http
