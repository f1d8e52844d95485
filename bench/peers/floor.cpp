// The floor: the least a server of vantrel's own shape does to stream the benchmark's records.
// The same three threads and two hand-offs: a producer sleeping to each record's deadline hands
// it through a condition variable to a relay thread, which puts it in a mutex-guarded queue and
// signals an eventfd to one epoll thread, which sends each record to each client with a send of
// its own. No batching on the wire, no socket options, a client dropped past vantrel's queue
// bound. What vantrel-synth spends beyond this is its code's, not its design's.
//
// usage: floor --port P [--rate R] [--frame-rate F]   (R = 0: as fast as clients take them)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/byte_order.hpp"
#include "frame_header.hpp"
#include "server/server_settings.hpp"
#include "server_handshake.hpp"

namespace vantrel::bench {
namespace {

constexpr std::size_t kMouseRecordSize = 41;
constexpr std::size_t kFrameRecordSize = 9;
// At --rate 0 the producer waits while more records than this wait for the epoll thread or a
// client holds more than this many unsent, as vantrel-synth's producer does.
constexpr std::uint64_t kFullSpeedBacklog = 512;

struct Record {
  std::uint8_t size = 0;
  std::uint8_t bytes[kMouseRecordSize] = {};
};

std::uint64_t MonotonicNanos() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

void SleepUntil(std::uint64_t nanos) noexcept {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(nanos / 1'000'000'000u);
  ts.tv_nsec = static_cast<long>(nanos % 1'000'000'000u);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// Event n of `per_second` a second from `start`, without accumulated rounding.
std::uint64_t Due(std::uint64_t start, std::uint64_t n, std::uint64_t per_second) noexcept {
  constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
  return start + (n / per_second) * kNanosPerSecond + (n % per_second) * kNanosPerSecond / per_second;
}

// How far the epoll thread lags behind the producer; only read at --rate 0.
struct Gauge {
  std::atomic<std::uint64_t> fanned_out{0};
  std::atomic<std::int64_t> deep_clients{0};
};

// Hand-off 1: producer to relay.
class Handoff {
 public:
  void Put(const Record& record) {
    {
      std::lock_guard lock(mutex_);
      records_.push_back(record);
    }
    ready_.notify_one();
  }

  // Waits for records; `out` gets every record waiting.
  void TakeAll(std::vector<Record>& out) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !records_.empty(); });
    out.swap(records_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Record> records_;
};

// Hand-off 2: relay to the epoll thread, which watches `fd()`.
class Outbox {
 public:
  Outbox() : event_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;
  ~Outbox() { close(event_fd_); }

  int fd() const { return event_fd_; }

  // Moves `records` in. Signals only an empty queue: a queue with records in it has been
  // signalled already and the epoll thread takes all of it.
  void Put(std::vector<Record>& records) {
    bool was_empty = false;
    {
      std::lock_guard lock(mutex_);
      was_empty = queue_.empty();
      queue_.insert(queue_.end(), records.begin(), records.end());
    }
    records.clear();
    const std::uint64_t one = 1;
    if (was_empty && write(event_fd_, &one, sizeof one) < 0) std::perror("floor: eventfd");
  }

  // The signal is consumed before the queue is taken, so a record put after it signals again.
  void TakeAll(std::vector<Record>& out) {
    std::uint64_t signals = 0;
    if (read(event_fd_, &signals, sizeof signals) < 0 && errno != EAGAIN) std::perror("floor: eventfd");
    std::lock_guard lock(mutex_);
    out.swap(queue_);
  }

 private:
  int event_fd_;
  std::mutex mutex_;
  std::vector<Record> queue_;
};

[[noreturn]] void Produce(Handoff& handoff, std::uint64_t rate, std::uint64_t frame_rate, const Gauge& gauge) {
  const std::uint64_t start = MonotonicNanos();
  std::uint64_t mice = 0, frames = 0, emitted = 0;
  std::uint64_t last_mouse = start, last_frame = start;
  const auto emit_mouse = [&] {
    Record record;
    record.size = kMouseRecordSize;
    record.bytes[0] = 4;
    StoreBigEndian32(record.bytes + 9, 0x3F800000);  // dx 1.0
    StoreBigEndian32(record.bytes + 17, 0x0200);     // WM_MOUSEMOVE
    StoreBigEndian32(record.bytes + 29, static_cast<std::uint32_t>(mice++));
    const std::uint64_t now = MonotonicNanos();
    StoreBigEndian64(record.bytes + 1, now - last_mouse);
    StoreBigEndian64(record.bytes + 33, now);
    last_mouse = now;
    handoff.Put(record);
    ++emitted;
  };
  for (;;) {
    const std::uint64_t next_frame = frame_rate > 0 ? Due(start, frames + 1, frame_rate) : UINT64_MAX;
    if (rate == 0) {
      if (emitted - gauge.fanned_out.load() > kFullSpeedBacklog || gauge.deep_clients.load() > 0) {
        SleepUntil(MonotonicNanos() + 50'000);
      } else {
        emit_mouse();
      }
    } else {
      const std::uint64_t next_mouse = Due(start, mice, rate);
      SleepUntil(std::min(next_mouse, next_frame));
      if (MonotonicNanos() >= next_mouse) emit_mouse();
    }
    if (MonotonicNanos() >= next_frame) {
      Record record;
      record.size = kFrameRecordSize;
      const std::uint64_t now = MonotonicNanos();
      StoreBigEndian64(record.bytes + 1, now - last_frame);
      last_frame = now;
      handoff.Put(record);
      ++frames;
      ++emitted;
    }
  }
}

[[noreturn]] void Relay(Handoff& handoff, Outbox& outbox) {
  std::vector<Record> records;
  for (;;) {
    handoff.TakeAll(records);
    outbox.Put(records);
  }
}

struct Connection {
  int fd = -1;
  bool open = false;
  bool watching_writable = false;
  bool deep = false;
  std::string inbox;                  // handshake request, then client frames
  std::vector<std::uint8_t> backlog;  // frames the socket did not take yet, in order
  std::size_t backlog_head = 0;
  std::deque<std::size_t> frame_ends;  // where each frame still (partly) unsent ends in `backlog`
};

// The epoll thread: clients, their handshakes and frames, and the fan-out of every record.
class Floor {
 public:
  Floor(int listen_fd, Outbox& outbox, Gauge& gauge) : listen_fd_(listen_fd), outbox_(outbox), gauge_(gauge) {
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    Add(listen_fd_, EPOLLIN, &listen_fd_);
    Add(outbox_.fd(), EPOLLIN, &outbox_);
  }

  [[noreturn]] void Run() {
    epoll_event events[256];
    for (;;) {
      const int n = epoll_wait(epoll_fd_, events, 256, -1);
      for (int i = 0; i < n; ++i) {
        void* tag = events[i].data.ptr;
        if (tag == &listen_fd_) {
          Accept();
        } else if (tag == &outbox_) {
          Deliver();
        } else {
          auto* connection = static_cast<Connection*>(tag);
          if (events[i].events & EPOLLOUT) Flush(*connection);
          if (connection->fd >= 0 && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) OnReadable(*connection);
        }
      }
      std::erase_if(connections_, [](const auto& connection) { return connection->fd < 0; });
    }
  }

 private:
  void Add(int fd, std::uint32_t events, void* tag) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = tag;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
  }

  void Watch(Connection& connection, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = &connection;
    epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, connection.fd, &ev);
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

  void Deliver() {
    outbox_.TakeAll(records_);
    for (const Record& record : records_) {
      std::uint8_t frame[2 + kMouseRecordSize] = {0x82, record.size};
      std::memcpy(frame + 2, record.bytes, record.size);
      for (auto& connection : connections_) {
        if (connection->open) Send(*connection, frame, 2 + std::size_t{record.size});
      }
    }
    gauge_.fanned_out.fetch_add(records_.size());
    records_.clear();
  }

  // One send, or the frame joins the client's backlog behind the frames the socket has not
  // taken; a client with a full backlog is dropped, as vantrel drops one whose queue is full.
  void Send(Connection& connection, const std::uint8_t* bytes, std::size_t size) {
    std::size_t sent = 0;
    if (connection.frame_ends.empty()) {
      const ssize_t n = send(connection.fd, bytes, size, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) return Close(connection);
      sent = n > 0 ? static_cast<std::size_t>(n) : 0;
      if (sent == size) return;
    } else if (connection.frame_ends.size() >= kClientQueueCapacity) {
      return Close(connection);
    }
    connection.backlog.insert(connection.backlog.end(), bytes + sent, bytes + size);
    connection.frame_ends.push_back(connection.backlog.size());
    if (!connection.watching_writable) Watch(connection, EPOLLIN | EPOLLOUT), connection.watching_writable = true;
    CountDeep(connection);
  }

  void Flush(Connection& connection) {
    while (connection.backlog_head < connection.backlog.size()) {
      const ssize_t n = send(connection.fd, connection.backlog.data() + connection.backlog_head,
                             connection.backlog.size() - connection.backlog_head, MSG_NOSIGNAL);
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) return Close(connection);
      connection.backlog_head += static_cast<std::size_t>(n);
      while (!connection.frame_ends.empty() && connection.frame_ends.front() <= connection.backlog_head) {
        connection.frame_ends.pop_front();
      }
    }
    if (connection.frame_ends.empty()) {
      connection.backlog.clear();
      connection.backlog_head = 0;
      Watch(connection, EPOLLIN);
      connection.watching_writable = false;
    }
    CountDeep(connection);
  }

  void CountDeep(Connection& connection) {
    const bool deep = connection.fd >= 0 && connection.frame_ends.size() > kFullSpeedBacklog;
    if (deep != connection.deep) gauge_.deep_clients.fetch_add(deep ? 1 : -1);
    connection.deep = deep;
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
    close(connection.fd);
    connection.fd = -1;
    connection.open = false;
    CountDeep(connection);
  }

  int listen_fd_;
  Outbox& outbox_;
  Gauge& gauge_;
  int epoll_fd_ = -1;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<Record> records_;
};

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) {
  using namespace vantrel::bench;
  int port = 0;
  std::uint64_t rate = 1000, frame_rate = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--port") port = std::atoi(argv[i + 1]);
    else if (name == "--rate") rate = std::strtoull(argv[i + 1], nullptr, 10);
    else if (name == "--frame-rate") frame_rate = std::strtoull(argv[i + 1], nullptr, 10);
  }
  if (port <= 0 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: floor --port P [--rate R] [--frame-rate F]\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  const int listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listen_fd, SOMAXCONN) != 0) {
    std::perror("floor: bind/listen");
    return 1;
  }
  std::printf("floor: clients connect to ws://127.0.0.1:%d/\n", port);
  std::fflush(stdout);

  // They live as long as the process; it ends by a signal.
  static Handoff handoff;
  static Outbox outbox;
  static Gauge gauge;
  std::thread([=] { Produce(handoff, rate, frame_rate, gauge); }).detach();
  std::thread([] { Relay(handoff, outbox); }).detach();
  Floor(listen_fd, outbox, gauge).Run();
}
