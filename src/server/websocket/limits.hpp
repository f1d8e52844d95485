#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::ws {

// Opening handshake: one receive takes at most this many bytes.
inline constexpr std::size_t kMaxReceiveBytes = 4096;
inline constexpr std::size_t kMaxRequestBytes = 65536;
inline constexpr std::size_t kMaxReceives = 512;
// Once more than kAverageCheckedAfterReceives receives were made, the request is refused when
// receives * kMinAverageReceiveBytes exceeds the bytes received: a trickling client cannot keep
// one of the handshake places busy with tiny packets.
inline constexpr std::size_t kAverageCheckedAfterReceives = 64;
inline constexpr std::size_t kMinAverageReceiveBytes = 128;
inline constexpr std::size_t kMaxHeaderFields = 124;

// Client frames and messages.
inline constexpr std::uint64_t kMaxFramePayloadBytes = 16777216;
inline constexpr std::uint64_t kMaxMessageBytes = 67108864;
inline constexpr std::size_t kMaxControlPayloadBytes = 125;

inline constexpr std::size_t kReadBufferBytes = 131072;

}  // namespace vantrel::ws
