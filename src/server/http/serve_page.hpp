#pragma once

#include <span>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "page/page_file.hpp"
#include "server/http/live_route.hpp"
#include "server/http/page_answer.hpp"
#include "server/websocket/handshake_request.hpp"
#include "server/websocket/origin_policy.hpp"

namespace vantrel::http {

// Answers one request for the page or a live route on its connection, then closes the connection; one that is
// to get no answer is closed with nothing written. `origins` admits pages besides the loopback ones
// (AnswerPageRequest). No time limit of its own; what the references name outlives the task.
asio::awaitable<void> ServePage(asio::ip::tcp::socket socket, const ws::RequestHead& request,
                                std::span<const page::PageFile> page, std::span<const LiveRoute> live,
                                const ws::OriginPolicy& origins);

// Writes the answer, then closes the connection. No time limit of its own.
asio::awaitable<void> WriteAnswer(asio::ip::tcp::socket socket, const PageAnswer& answer);

}  // namespace vantrel::http
