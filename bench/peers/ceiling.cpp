// The ceiling: the least a server can do to stream the benchmark's records. One thread,
// epoll, no socket options, pre-built frames, one send() per record per client. What the
// real server achieves is reported as a ratio to this.
//
// usage: ceiling --port P [--rate R] [--frame-rate F]   (R = 0: as fast as clients take them)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_order.hpp"
#include "frame_header.hpp"
#include "server_handshake.hpp"

namespace vantrel::bench {
namespace {

constexpr std::size_t kMouseFrameSize = 2 + 41;
constexpr std::size_t kFrameFrameSize = 2 + 9;
constexpr std::size_t kMouseDeltaOffset = 2 + 1;
constexpr std::size_t kMouseTimeOffset = 2 + 29;
constexpr std::size_t kMouseExtraInfoOffset = 2 + 33;
constexpr std::size_t kFrameDeltaOffset = 2 + 1;
// A paced producer lets a client fall this far behind its socket before it waits for it.
constexpr std::size_t kPacedBacklogLimit = 64 * 1024;

std::uint64_t MonotonicNanos() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

struct Connection {
  int fd = -1;
  bool open = false;
  std::string inbox;                 // handshake request, then client frames
  std::vector<std::uint8_t> backlog;  // bytes the socket did not take yet, in order
  std::size_t backlog_head = 0;
  bool watching_writable = false;

  std::size_t Backlog() const { return backlog.size() - backlog_head; }
};

class Ceiling {
 public:
  Ceiling(int listen_fd, double rate, double frame_rate)
      : listen_fd_(listen_fd), rate_(rate), frame_rate_(frame_rate) {
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    Add(listen_fd_, EPOLLIN, &listen_fd_);
    Add(timer_fd_, EPOLLIN, &timer_fd_);
    const std::uint8_t mouse_template[kMouseFrameSize] = {0x82, 0x29, 4};
    std::memcpy(mouse_frame_, mouse_template, sizeof mouse_frame_);
    StoreBigEndian32(mouse_frame_ + 2 + 9, 0x3F800000);  // dx 1.0
    StoreBigEndian32(mouse_frame_ + 2 + 17, 0x0200);     // WM_MOUSEMOVE
    frame_frame_[0] = 0x82, frame_frame_[1] = 0x09, frame_frame_[2] = 0;
    const std::uint64_t now = MonotonicNanos();
    start_nanos_ = now;
    last_mouse_nanos_ = last_frame_nanos_ = now;
    ArmTimer();
  }

  [[noreturn]] void Run() {
    epoll_event events[256];
    for (;;) {
      const bool free_running = rate_ <= 0 && open_count_ > 0 && blocked_ == 0;
      const int n = epoll_wait(epoll_fd_, events, 256, free_running ? 0 : -1);
      for (int i = 0; i < n; ++i) {
        void* tag = events[i].data.ptr;
        if (tag == &listen_fd_) {
          Accept();
        } else if (tag == &timer_fd_) {
          std::uint64_t expirations = 0;
          if (read(timer_fd_, &expirations, sizeof expirations) < 0) continue;
          ProducePaced();
        } else {
          auto* connection = static_cast<Connection*>(tag);
          if (events[i].events & EPOLLOUT) Flush(*connection);
          if (connection->fd >= 0 && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) OnReadable(*connection);
        }
      }
      Reap();
      if (rate_ <= 0 && open_count_ > 0) {
        // As fast as the clients take them: a batch, then a look at the sockets.
        for (int i = 0; i < 64 && blocked_ == 0; ++i) EmitMouse();
      } else if (rate_ > 0 && was_blocked_ && blocked_ == 0) {
        ProducePaced();
      }
    }
  }

 private:
  void Add(int fd, std::uint32_t events, void* tag) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = tag;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
  }

  void Accept() {
    for (;;) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      auto connection = std::make_unique<Connection>();
      connection->fd = fd;
      Add(fd, EPOLLIN, connection.get());
      connections_.push_back(std::move(connection));
    }
  }

  std::uint64_t NextDeadline() const {
    std::uint64_t next = UINT64_MAX;
    if (rate_ > 0) next = start_nanos_ + static_cast<std::uint64_t>(static_cast<double>(mouse_count_) * 1e9 / rate_);
    if (frame_rate_ > 0) {
      next = std::min(next, start_nanos_ + static_cast<std::uint64_t>(static_cast<double>(frame_count_) * 1e9 / frame_rate_));
    }
    return next;
  }

  void ArmTimer() {
    const std::uint64_t next = NextDeadline();
    if (next == UINT64_MAX) return;
    itimerspec setting{};
    setting.it_value.tv_sec = static_cast<time_t>(next / 1'000'000'000u);
    setting.it_value.tv_nsec = static_cast<long>(next % 1'000'000'000u);
    timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &setting, nullptr);
  }

  // Every record whose absolute deadline has passed, unless a client is too far behind. A
  // producer that has fallen behind catches up in batches, between which it accepts clients.
  void ProducePaced() {
    was_blocked_ = blocked_ > 0;
    if (was_blocked_) return;
    const std::uint64_t now = MonotonicNanos();
    for (int batch = 0; batch < 64; ++batch) {
      const std::uint64_t mouse_due = rate_ > 0 ? start_nanos_ + static_cast<std::uint64_t>(static_cast<double>(mouse_count_) * 1e9 / rate_) : UINT64_MAX;
      const std::uint64_t frame_due = frame_rate_ > 0 ? start_nanos_ + static_cast<std::uint64_t>(static_cast<double>(frame_count_) * 1e9 / frame_rate_) : UINT64_MAX;
      if (std::min(mouse_due, frame_due) > now) break;
      if (frame_due <= mouse_due) EmitFrame();
      else EmitMouse();
      if (blocked_ > 0) {
        was_blocked_ = true;
        return;
      }
    }
    ArmTimer();
  }

  void EmitMouse() {
    const std::uint64_t now = MonotonicNanos();
    StoreBigEndian64(mouse_frame_ + kMouseDeltaOffset, now - last_mouse_nanos_);
    StoreBigEndian32(mouse_frame_ + kMouseTimeOffset, static_cast<std::uint32_t>(mouse_count_));
    StoreBigEndian64(mouse_frame_ + kMouseExtraInfoOffset, now);
    last_mouse_nanos_ = now;
    ++mouse_count_;
    SendToAll(mouse_frame_, kMouseFrameSize);
  }

  void EmitFrame() {
    const std::uint64_t now = MonotonicNanos();
    StoreBigEndian64(frame_frame_ + kFrameDeltaOffset, now - last_frame_nanos_);
    last_frame_nanos_ = now;
    ++frame_count_;
    SendToAll(frame_frame_, kFrameFrameSize);
  }

  void SendToAll(const std::uint8_t* frame, std::size_t size) {
    for (auto& connection : connections_) {
      if (connection->open) Send(*connection, frame, size);
    }
  }

  void Send(Connection& connection, const std::uint8_t* bytes, std::size_t size) {
    std::size_t sent = 0;
    if (connection.Backlog() == 0) {
      const ssize_t n = send(connection.fd, bytes, size, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) return Close(connection);
      sent = n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (sent == size) return;
    const bool was_below = !IsBlocking(connection);
    connection.backlog.insert(connection.backlog.end(), bytes + sent, bytes + size);
    if (!connection.watching_writable) Watch(connection, EPOLLIN | EPOLLOUT), connection.watching_writable = true;
    if (was_below && IsBlocking(connection)) ++blocked_;
  }

  bool IsBlocking(const Connection& connection) const {
    return rate_ <= 0 ? connection.Backlog() > 0 : connection.Backlog() >= kPacedBacklogLimit;
  }

  void Watch(Connection& connection, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = &connection;
    epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, connection.fd, &ev);
  }

  void Flush(Connection& connection) {
    const bool was_blocking = IsBlocking(connection);
    while (connection.Backlog() > 0) {
      const ssize_t n = send(connection.fd, connection.backlog.data() + connection.backlog_head, connection.Backlog(), MSG_NOSIGNAL);
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) return Close(connection);
      connection.backlog_head += static_cast<std::size_t>(n);
    }
    if (connection.Backlog() == 0) {
      connection.backlog.clear();
      connection.backlog_head = 0;
      Watch(connection, EPOLLIN);
      connection.watching_writable = false;
    }
    if (was_blocking && !IsBlocking(connection)) --blocked_;
  }

  void OnReadable(Connection& connection) {
    char buffer[4096];
    const ssize_t n = recv(connection.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) return Close(connection);
    connection.inbox.append(buffer, static_cast<std::size_t>(n));
    if (!connection.open) return Handshake(connection);
    ReadFrames(connection);
  }

  void Handshake(Connection& connection) {
    const auto end = connection.inbox.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (connection.inbox.size() > 8192) Close(connection);
      return;
    }
    const std::optional<std::string> response = HandshakeAnswer(std::string_view(connection.inbox).substr(0, end));
    if (!response) return Close(connection);
    connection.inbox.erase(0, end + 4);
    if (send(connection.fd, response->data(), response->size(), MSG_NOSIGNAL) != static_cast<ssize_t>(response->size())) {
      return Close(connection);
    }
    connection.open = true;
    ++open_count_;
    ReadFrames(connection);
  }

  // Client frames: a ping gets its pong, in order with the records; a close ends it.
  void ReadFrames(Connection& connection) {
    FrameHeader header;
    auto* data = reinterpret_cast<std::uint8_t*>(connection.inbox.data());
    while (ParseFrameHeader(data, connection.inbox.size(), header)) {
      if (header.payload_length > 125 && header.opcode >= 0x8) return Close(connection);
      const std::size_t frame_size = header.header_length + static_cast<std::size_t>(header.payload_length);
      if (connection.inbox.size() < frame_size) return;
      if (header.opcode == kOpcodeClose) return Close(connection);
      if (header.opcode == kOpcodePing) {
        std::uint8_t pong[2 + 125] = {0x8A, static_cast<std::uint8_t>(header.payload_length)};
        for (std::size_t i = 0; i < header.payload_length; ++i) {
          pong[2 + i] = data[header.header_length + i] ^ header.mask_key[i % 4];
        }
        Send(connection, pong, 2 + static_cast<std::size_t>(header.payload_length));
        if (connection.fd < 0) return;
      }
      connection.inbox.erase(0, frame_size);
      data = reinterpret_cast<std::uint8_t*>(connection.inbox.data());
    }
  }

  void Close(Connection& connection) {
    if (connection.fd < 0) return;
    if (IsBlocking(connection)) --blocked_;
    if (connection.open) --open_count_;
    close(connection.fd);
    connection.fd = -1;
    connection.open = false;
    connection.backlog.clear();
    connection.backlog_head = 0;
  }

  void Reap() {
    std::erase_if(connections_, [](const auto& connection) { return connection->fd < 0; });
  }

  int listen_fd_;
  double rate_;
  double frame_rate_;
  int epoll_fd_ = -1;
  int timer_fd_ = -1;
  std::vector<std::unique_ptr<Connection>> connections_;
  int open_count_ = 0;
  int blocked_ = 0;
  bool was_blocked_ = false;
  std::uint64_t start_nanos_ = 0;
  std::uint64_t mouse_count_ = 0;
  std::uint64_t frame_count_ = 0;
  std::uint64_t last_mouse_nanos_ = 0;
  std::uint64_t last_frame_nanos_ = 0;
  std::uint8_t mouse_frame_[kMouseFrameSize] = {};
  std::uint8_t frame_frame_[kFrameFrameSize] = {};
};

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) {
  int port = 0;
  double rate = 1000, frame_rate = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--port") port = std::atoi(argv[i + 1]);
    else if (name == "--rate") rate = std::atof(argv[i + 1]);
    else if (name == "--frame-rate") frame_rate = std::atof(argv[i + 1]);
  }
  if (port <= 0 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: ceiling --port P [--rate R] [--frame-rate F]\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  const int listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listen_fd, SOMAXCONN) != 0) {
    std::perror("ceiling: bind/listen");
    return 1;
  }
  vantrel::bench::Ceiling(listen_fd, rate, frame_rate).Run();
}
