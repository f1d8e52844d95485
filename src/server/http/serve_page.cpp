#include "server/http/serve_page.hpp"

#include <array>
#include <optional>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace vantrel::http {

asio::awaitable<void> WriteAnswer(asio::ip::tcp::socket socket, const PageAnswer& answer) {
  const std::array<asio::const_buffer, 2> buffers{asio::buffer(answer.head),
                                                 asio::buffer(answer.Body().data(), answer.Body().size())};
  auto [error, written] = co_await asio::async_write(socket, buffers, asio::experimental::as_tuple(asio::use_awaitable));
  (void)written;
  std::error_code ignored;
  // The end of the response is the end of the connection (Connection: close): the peer reads
  // everything before it sees the end of the stream.
  if (!error) socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

asio::awaitable<void> ServePage(asio::ip::tcp::socket socket, const ws::RequestHead& request,
                                std::span<const page::PageFile> page, std::span<const LiveRoute> live,
                                const ws::OriginPolicy& origins) {
  const std::optional<PageAnswer> answer = AnswerPageRequest(request, page, live, origins);
  if (answer) {
    co_await WriteAnswer(std::move(socket), *answer);
    co_return;
  }
  std::error_code ignored;
  socket.close(ignored);
}

}  // namespace vantrel::http
