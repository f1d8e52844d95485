// Load client: connects N WebSocket clients to a record-streaming server, measures what
// reaches them for a fixed time after a warm-up (or until every connection has ended), and
// prints one JSON line.
//
// It has to stay far cheaper than the servers it measures: a few epoll threads, each with
// many non-blocking clients, one clock reading per read() and no allocation per message.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/byte_order.hpp"
#include "client_handshake.hpp"
#include "frame_header.hpp"
#include "latency_histogram.hpp"

namespace vantrel::bench {
namespace {

constexpr std::size_t kMouseRecordSize = 41;
constexpr std::size_t kFrameRecordSize = 9;
constexpr std::uint8_t kMouseTag = 4;
constexpr std::uint8_t kFrameTag = 0;
constexpr std::size_t kMouseTimeOffset = 29;
constexpr std::size_t kMouseExtraInfoOffset = 33;
// Only records, pongs and closes are expected; anything longer is refused.
constexpr std::size_t kMaxFramePayload = 1024;
constexpr std::size_t kCarryCapacity = kMaxFramePayload + 14;
constexpr std::size_t kScratchSize = 256 * 1024;
constexpr int kMaxConnectsInFlight = 32;

std::uint64_t MonotonicNanos() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  int clients = 1;
  double seconds = 5;
  double warmup = 2;
  int server_pid = 0;
  int ping_millis = 0;
  double expect_rate = 0;
  double stall_after_seconds = -1;
  int threads = 1;
  double connect_timeout_seconds = 30;
  std::string target = "/";  // the request target of every upgrade ("/?history=600": a replay first)
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const char* value = argv[++i];
    if (name == "--host") o.host = value;
    else if (name == "--port") o.port = std::atoi(value);
    else if (name == "--clients") o.clients = std::atoi(value);
    else if (name == "--seconds") o.seconds = std::atof(value);
    else if (name == "--warmup") o.warmup = std::atof(value);
    else if (name == "--server-pid") o.server_pid = std::atoi(value);
    else if (name == "--ping-ms") o.ping_millis = std::atoi(value);
    else if (name == "--expect-rate") o.expect_rate = std::atof(value);
    else if (name == "--stall-after") o.stall_after_seconds = std::atof(value);
    else if (name == "--threads") o.threads = std::atoi(value);
    else if (name == "--connect-timeout") o.connect_timeout_seconds = std::atof(value);
    else if (name == "--target") o.target = value;
    else return std::nullopt;
  }
  if (o.port <= 0 || o.clients <= 0 || o.seconds <= 0 || o.warmup < 0 || o.threads <= 0) return std::nullopt;
  return o;
}

// The measured window and the run's progress, shared by the workers and the main thread.
struct Window {
  // Zero until the last handshake completes: the worker that completes it opens the window, so
  // every record read after that handshake falls in it (with no warm-up).
  std::atomic<std::uint64_t> start_nanos{0};
  std::atomic<std::uint64_t> end_nanos{0};
  std::atomic<bool> stop{false};

  std::mutex mutex;
  std::condition_variable changed;
  int handshakes_done = 0;
  int handshakes_failed = 0;
  int connections_ended = 0;
  std::uint64_t connected_nanos = 0;
  std::string first_failure;
};

enum class ClientState { kIdle, kConnecting, kHandshake, kOpen, kEnded };

struct Client {
  int index = 0;
  int fd = -1;
  ClientState state = ClientState::kIdle;
  std::string key;
  std::string request;
  std::string response;
  bool has_sequence = false;
  bool stalled = false;
  std::uint32_t last_sequence = 0;
  std::size_t carry_length = 0;
  std::uint8_t carry[kCarryCapacity];
};

struct Counters {
  std::uint64_t mouse = 0;
  std::uint64_t frames = 0;
  std::uint64_t other = 0;
  std::uint64_t gaps = 0;
  std::uint64_t reordered = 0;
  std::uint64_t negative_latency = 0;
  std::uint64_t pings_sent = 0;
  std::uint64_t pongs = 0;
  std::uint64_t dropped = 0;
  std::uint64_t protocol_errors = 0;

  void Add(const Counters& o) {
    mouse += o.mouse, frames += o.frames, other += o.other, gaps += o.gaps, reordered += o.reordered;
    negative_latency += o.negative_latency, pings_sent += o.pings_sent, pongs += o.pongs;
    dropped += o.dropped, protocol_errors += o.protocol_errors;
  }
};

class Worker {
 public:
  Worker(const Options& options, Window& window, sockaddr_in address, std::vector<int> indices)
      : options_(options), window_(window), address_(address), scratch_(new std::uint8_t[kScratchSize + kCarryCapacity]) {
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    for (int index : indices) {
      auto client = std::make_unique<Client>();
      client->index = index;
      client->key = HandshakeKey(0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(index + 1) ^ MonotonicNanos());
      client->request = HandshakeRequest(options.host, options.port, client->key, options.target);
      clients_.push_back(std::move(client));
    }
    if (options.ping_millis > 0) {
      ping_timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
      itimerspec setting{};
      setting.it_interval.tv_sec = options.ping_millis / 1000;
      setting.it_interval.tv_nsec = static_cast<long>(options.ping_millis % 1000) * 1'000'000;
      setting.it_value = setting.it_interval;
      timerfd_settime(ping_timer_fd_, 0, &setting, nullptr);
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = nullptr;
      epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, ping_timer_fd_, &ev);
    }
  }

  ~Worker() {
    for (auto& client : clients_) {
      if (client->fd >= 0) close(client->fd);
    }
    if (ping_timer_fd_ >= 0) close(ping_timer_fd_);
    close(epoll_fd_);
  }

  void Run() {
    epoll_event events[256];
    while (!window_.stop.load(std::memory_order_relaxed)) {
      StartConnects();
      MaybeStall();
      const int n = epoll_wait(epoll_fd_, events, 256, 20);
      for (int i = 0; i < n; ++i) {
        auto* client = static_cast<Client*>(events[i].data.ptr);
        if (client == nullptr) {
          SendPings();
          continue;
        }
        switch (client->state) {
          case ClientState::kConnecting: OnConnected(*client); break;
          case ClientState::kHandshake: OnHandshakeReadable(*client); break;
          case ClientState::kOpen: OnReadable(*client); break;
          default: break;
        }
      }
    }
  }

  const Counters& counters() const { return counters_; }
  const LatencyHistogram& histogram() const { return *histogram_; }

 private:
  void StartConnects() {
    while (in_flight_ < kMaxConnectsInFlight && next_to_connect_ < clients_.size()) {
      Client& client = *clients_[next_to_connect_++];
      client.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (client.fd < 0) {
        Fail(client, std::string("socket: ") + std::strerror(errno));
        continue;
      }
      const int rc = connect(client.fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
      if (rc < 0 && errno != EINPROGRESS) {
        Fail(client, std::string("connect: ") + std::strerror(errno));
        continue;
      }
      client.state = ClientState::kConnecting;
      ++in_flight_;
      Watch(client, EPOLLOUT, EPOLL_CTL_ADD);
    }
  }

  void Watch(Client& client, std::uint32_t events, int op) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = &client;
    epoll_ctl(epoll_fd_, op, client.fd, &ev);
  }

  void Fail(Client& client, std::string reason) {
    if (client.state == ClientState::kConnecting || client.state == ClientState::kHandshake) --in_flight_;
    client.state = ClientState::kEnded;
    if (client.fd >= 0) close(client.fd), client.fd = -1;
    std::lock_guard lock(window_.mutex);
    if (window_.first_failure.empty()) window_.first_failure = "client " + std::to_string(client.index) + ": " + reason;
    ++window_.handshakes_failed;
    window_.changed.notify_all();
  }

  void HandshakeDone() {
    std::lock_guard lock(window_.mutex);
    if (++window_.handshakes_done < options_.clients) return;
    const std::uint64_t now = MonotonicNanos();
    const std::uint64_t start = now + static_cast<std::uint64_t>(options_.warmup * 1e9);
    window_.connected_nanos = now;
    window_.end_nanos.store(start + static_cast<std::uint64_t>(options_.seconds * 1e9), std::memory_order_relaxed);
    window_.start_nanos.store(start, std::memory_order_release);
    window_.changed.notify_all();
  }

  void OnConnected(Client& client) {
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) return Fail(client, std::string("connect: ") + std::strerror(error));
    // The request is a few hundred bytes: an empty socket takes it whole.
    if (send(client.fd, client.request.data(), client.request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(client.request.size())) {
      return Fail(client, "could not send the handshake request");
    }
    client.state = ClientState::kHandshake;
    Watch(client, EPOLLIN, EPOLL_CTL_MOD);
  }

  void OnHandshakeReadable(Client& client) {
    char buffer[4096];
    const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
    if (n <= 0) return Fail(client, n == 0 ? "connection closed during the handshake" : std::strerror(errno));
    client.response.append(buffer, static_cast<std::size_t>(n));
    const auto end = client.response.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (client.response.size() > 16384) Fail(client, "handshake response too long");
      return;
    }
    const std::string problem = CheckHandshakeResponse(std::string_view(client.response).substr(0, end + 4), client.key);
    if (!problem.empty()) return Fail(client, problem);
    // Bytes after the blank line are already frames.
    const std::size_t rest = client.response.size() - (end + 4);
    std::memcpy(scratch_.get(), client.response.data() + end + 4, rest);
    client.carry_length = 0;
    client.response.clear();
    client.response.shrink_to_fit();
    client.state = ClientState::kOpen;
    --in_flight_;
    HandshakeDone();
    if (rest > 0) Consume(client, rest, MonotonicNanos());
  }

  void OnReadable(Client& client) {
    std::memcpy(scratch_.get(), client.carry, client.carry_length);
    const ssize_t n = recv(client.fd, scratch_.get() + client.carry_length, kScratchSize, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) return End(client);
    Consume(client, static_cast<std::size_t>(n), MonotonicNanos());
  }

  // The client's connection ended while the run was going on.
  void End(Client& client) {
    ++counters_.dropped;
    client.state = ClientState::kEnded;
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, client.fd, nullptr);
    close(client.fd);
    client.fd = -1;
    std::lock_guard lock(window_.mutex);
    ++window_.connections_ended;
    window_.changed.notify_all();
  }

  // Parses the scratch buffer: the carried bytes, then `fresh` new ones. Every message
  // completed here was completed at `now_nanos`.
  void Consume(Client& client, std::size_t fresh, std::uint64_t now_nanos) {
    std::uint8_t* data = scratch_.get();
    const std::size_t total = client.carry_length + fresh;
    const std::uint64_t start = window_.start_nanos.load(std::memory_order_acquire);
    const std::uint64_t end = window_.end_nanos.load(std::memory_order_relaxed);
    const bool measuring = start != 0 && now_nanos >= start && now_nanos < end;
    std::size_t at = 0;
    FrameHeader header;
    while (ParseFrameHeader(data + at, total - at, header)) {
      if (header.payload_length > kMaxFramePayload) {
        ++counters_.protocol_errors;
        return End(client);
      }
      const std::size_t frame_size = header.header_length + static_cast<std::size_t>(header.payload_length);
      if (total - at < frame_size) break;
      const std::uint8_t* payload = data + at + header.header_length;
      at += frame_size;
      if (header.opcode == kOpcodeBinary && header.fin) {
        OnBinary(client, payload, static_cast<std::size_t>(header.payload_length), now_nanos, measuring);
      } else if (header.opcode == kOpcodePong) {
        ++counters_.pongs;
      } else if (header.opcode == kOpcodeClose) {
        return End(client);
      } else if (measuring) {
        ++counters_.other;
      }
    }
    client.carry_length = total - at;
    std::memmove(client.carry, data + at, client.carry_length);
  }

  void OnBinary(Client& client, const std::uint8_t* payload, std::size_t size, std::uint64_t now_nanos, bool measuring) {
    if (size == kMouseRecordSize && payload[0] == kMouseTag) {
      const std::uint32_t sequence = LoadBigEndian32(payload + kMouseTimeOffset);
      if (client.has_sequence && measuring) {
        // Sequence numbers wrap at 2^32; a step back shows as a huge forward step.
        const std::uint32_t step = sequence - client.last_sequence;
        if (step == 0 || step > 0x80000000u) ++counters_.reordered;
        else counters_.gaps += step - 1;
      }
      client.has_sequence = true;
      client.last_sequence = sequence;
      if (!measuring) return;
      ++counters_.mouse;
      const std::uint64_t sent_nanos = LoadBigEndian64(payload + kMouseExtraInfoOffset);
      if (sent_nanos > now_nanos) {
        ++counters_.negative_latency;
        histogram_->Record(0);
      } else {
        histogram_->Record(now_nanos - sent_nanos);
      }
    } else if (size == kFrameRecordSize && payload[0] == kFrameTag) {
      if (measuring) ++counters_.frames;
    } else if (measuring) {
      ++counters_.other;
    }
  }

  void SendPings() {
    std::uint64_t expirations = 0;
    if (read(ping_timer_fd_, &expirations, sizeof expirations) < 0) return;
    for (auto& client : clients_) {
      if (client->state != ClientState::kOpen || client->stalled) continue;
      // A masked ping with a 4-byte payload; the server must answer with one pong.
      std::uint8_t frame[10] = {0x89, 0x84, 0, 0, 0, 0, 'p', 'i', 'n', 'g'};
      mask_seed_ ^= mask_seed_ << 13, mask_seed_ ^= mask_seed_ >> 7, mask_seed_ ^= mask_seed_ << 17;
      for (int i = 0; i < 4; ++i) frame[2 + i] = static_cast<std::uint8_t>(mask_seed_ >> (8 * i));
      for (int i = 0; i < 4; ++i) frame[6 + i] ^= frame[2 + i];
      const ssize_t sent = send(client->fd, frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent == static_cast<ssize_t>(sizeof frame)) {
        ++counters_.pings_sent;
      } else if (sent > 0) {
        // Half a frame cannot be taken back: this client's stream is no longer usable.
        ++counters_.protocol_errors;
        End(*client);
      }
    }
  }

  // The first client stops reading, to show what a server does with a client that does
  // not keep up.
  void MaybeStall() {
    if (options_.stall_after_seconds < 0 || stall_done_) return;
    const std::uint64_t start = window_.start_nanos.load(std::memory_order_acquire);
    if (start == 0) return;
    const auto due = start + static_cast<std::uint64_t>(options_.stall_after_seconds * 1e9);
    if (MonotonicNanos() < due) return;
    stall_done_ = true;
    for (auto& client : clients_) {
      if (client->index != 0 || client->state != ClientState::kOpen) continue;
      client->stalled = true;
      epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, client->fd, nullptr);
    }
  }

  const Options& options_;
  Window& window_;
  sockaddr_in address_;
  int epoll_fd_ = -1;
  int ping_timer_fd_ = -1;
  std::vector<std::unique_ptr<Client>> clients_;
  std::size_t next_to_connect_ = 0;
  int in_flight_ = 0;
  bool stall_done_ = false;
  std::uint64_t mask_seed_ = 0x2545F4914F6CDD1Dull;
  std::unique_ptr<std::uint8_t[]> scratch_;
  std::unique_ptr<LatencyHistogram> histogram_ = std::make_unique<LatencyHistogram>();
  Counters counters_;
};

struct ProcessSample {
  double cpu_seconds = 0;
  long rss_kib = 0;
  long peak_rss_kib = 0;
  long voluntary_switches = 0;    // summed over the process's threads
  long involuntary_switches = 0;
};

// Context switches of every thread of a process, from /proc/PID/task/*/status (the process's
// own status file counts its main thread only). A thread that has ended is no longer counted.
void AddThreadSwitches(int pid, ProcessSample& sample) {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sample.voluntary_switches += std::atol(line.c_str() + 24);
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) sample.involuntary_switches += std::atol(line.c_str() + 27);
    }
  }
}

// utime + stime of another process, from /proc/PID/stat, its resident sizes and its threads'
// context switches.
std::optional<ProcessSample> SampleProcess(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto paren = text.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(paren + 2));
  std::string field;
  ProcessSample sample;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  }
  sample.cpu_seconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) sample.rss_kib = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) sample.peak_rss_kib = std::atol(line.c_str() + 6);
  }
  AddThreadSwitches(pid, sample);
  return sample;
}

double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void RaiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (static_cast<unsigned char>(c) < 0x20) out += ' ';
    else out += c;
  }
  return out + "\"";
}

int Run(const Options& options) {
  std::signal(SIGPIPE, SIG_IGN);
  RaiseFileLimit();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(options.port));
  if (inet_pton(AF_INET, options.host.c_str(), &address.sin_addr) != 1) {
    std::printf("{\"error\":%s}\n", JsonString("--host must be an IPv4 address").c_str());
    return 2;
  }

  Window window;
  const int thread_count = std::min(options.threads, options.clients);
  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < thread_count; ++t) {
    std::vector<int> indices;
    for (int i = t; i < options.clients; i += thread_count) indices.push_back(i);
    workers.push_back(std::make_unique<Worker>(options, window, address, std::move(indices)));
  }
  std::vector<std::thread> threads;
  const std::uint64_t connect_started = MonotonicNanos();
  for (auto& worker : workers) threads.emplace_back([&worker] { worker->Run(); });

  std::unique_lock lock(window.mutex);
  // Waits until `done` holds or the monotonic clock reaches `deadline_nanos`.
  const auto wait = [&](std::uint64_t deadline_nanos, auto done) {
    const std::uint64_t now = MonotonicNanos();
    window.changed.wait_for(lock, std::chrono::nanoseconds(deadline_nanos > now ? deadline_nanos - now : 0), done);
  };
  const auto stop_workers = [&] {
    lock.unlock();
    window.stop = true;
    for (auto& thread : threads) thread.join();
  };
  wait(connect_started + static_cast<std::uint64_t>(options.connect_timeout_seconds * 1e9),
       [&] { return window.handshakes_done + window.handshakes_failed == options.clients; });
  const int failed = options.clients - window.handshakes_done;
  if (failed > 0) {
    stop_workers();
    const std::string reason = window.first_failure.empty() ? "handshakes timed out" : window.first_failure;
    std::printf("{\"error\":%s,\"handshakes_failed\":%d}\n", JsonString(reason).c_str(), failed);
    return 1;
  }

  const std::uint64_t connected = window.connected_nanos;
  // Once every connection has ended nothing more can arrive, so the run ends there.
  const auto all_ended = [&] { return window.connections_ended == options.clients; };
  wait(window.start_nanos.load(), all_ended);
  const auto server_before = options.server_pid > 0 ? SampleProcess(options.server_pid) : std::nullopt;
  const double own_before = OwnCpuSeconds();
  wait(window.end_nanos.load(), all_ended);
  const auto server_after = options.server_pid > 0 ? SampleProcess(options.server_pid) : std::nullopt;
  const double own_after = OwnCpuSeconds();
  stop_workers();

  Counters total;
  LatencyHistogram latency;
  for (auto& worker : workers) {
    total.Add(worker->counters());
    latency.Merge(worker->histogram());
  }
  const double messages_per_second = static_cast<double>(total.mouse + total.frames) / options.seconds;
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(3);
  out << "{\"clients\":" << options.clients << ",\"rate\":" << options.expect_rate << ",\"seconds\":" << options.seconds
      << ",\"warmup\":" << options.warmup << ",\"handshake_ms\":" << static_cast<double>(connected - connect_started) / 1e6
      << ",\"received\":" << total.mouse << ",\"frames\":" << total.frames << ",\"other\":" << total.other
      << ",\"gaps\":" << total.gaps << ",\"reordered\":" << total.reordered << ",\"dropped\":" << total.dropped
      << ",\"protocol_errors\":" << total.protocol_errors << ",\"msgs_per_s\":" << messages_per_second;
  if (options.expect_rate > 0) {
    const double expected = options.expect_rate * options.seconds * options.clients;
    out << ",\"expected\":" << expected << ",\"delivered_ratio\":" << static_cast<double>(total.mouse) / expected;
  }
  out << ",\"latency_ns\":{\"p50\":" << latency.Percentile(0.50) << ",\"p90\":" << latency.Percentile(0.90)
      << ",\"p99\":" << latency.Percentile(0.99) << ",\"p999\":" << latency.Percentile(0.999) << ",\"max\":" << latency.Max()
      << ",\"min\":" << latency.Min() << ",\"mean\":" << latency.Mean() << "},\"negative_latency\":" << total.negative_latency
      << ",\"pings\":" << total.pings_sent << ",\"pongs\":" << total.pongs
      << ",\"client_cpu_s\":" << own_after - own_before;
  if (server_before && server_after) {
    const double cpu = server_after->cpu_seconds - server_before->cpu_seconds;
    out << ",\"server_cpu_s\":" << cpu << ",\"server_cpu_pct\":" << 100.0 * cpu / options.seconds
        << ",\"server_rss_kib\":" << server_after->rss_kib << ",\"server_peak_rss_kib\":" << server_after->peak_rss_kib
        << ",\"server_voluntary_switches\":" << server_after->voluntary_switches - server_before->voluntary_switches
        << ",\"server_involuntary_switches\":"
        << server_after->involuntary_switches - server_before->involuntary_switches;
  }
  out << "}\n";
  std::fputs(out.str().c_str(), stdout);
  return 0;
}

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) {
  const auto options = vantrel::bench::ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: loadgen --port P [--host 127.0.0.1] [--clients N] [--seconds T] [--warmup W]\n"
                 "               [--server-pid PID] [--ping-ms M] [--expect-rate R] [--stall-after S]\n"
                 "               [--threads K] [--connect-timeout S] [--target /?history=600]\n");
    return 2;
  }
  return vantrel::bench::Run(*options);
}
