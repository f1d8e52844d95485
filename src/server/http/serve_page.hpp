#pragma once

#include <span>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "page/page_file.hpp"
#include "server/http/live_route.hpp"
#include "server/websocket/handshake_request.hpp"

namespace vantrel::http {

// Answers one request for the page on its connection, then closes the connection; one that is
// to get no answer is closed with nothing written. No time limit of its own.
asio::awaitable<void> ServePage(asio::ip::tcp::socket socket, const ws::RequestHead& request,
                                std::span<const page::PageFile> page, std::span<const LiveRoute> live_routes = {});

}  // namespace vantrel::http
