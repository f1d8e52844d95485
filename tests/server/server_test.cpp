#include "server/server_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <system_error>
#include <thread>

#if !defined(_WIN32)
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "common/refusing_thread_starter.hpp"
#include "server/io_error_text.hpp"
#include "test_server.hpp"

namespace vantrel::testing {
namespace {

using testing_support::RefuseThread;

using namespace std::chrono_literals;
using Kind = TestWsClient::ReadResult::Kind;

// True when every number from `first` to `last` is there once, in order.
bool Unbroken(const std::vector<std::uint32_t>& sequences, std::uint32_t first, std::uint32_t last) {
  if (sequences.size() != last - first + 1) return false;
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    if (sequences[i] != first + i) return false;
  }
  return true;
}

// Emits a run of 200 records, numbered on from `next`, and reads it from each client: true when
// every client had it whole and in order.
bool StreamsTo(TestServer& server, std::uint32_t& next, std::initializer_list<TestWsClient*> clients) {
  const std::uint32_t start = next;
  for (int i = 0; i < 200; ++i) server.EmitMouse(next++);
  for (TestWsClient* client : clients) {
    const ReceivedRun run = ReadRun(*client, start, next - 1);
    if (!run.complete || !Unbroken(run.sequences, start, next - 1)) return false;
  }
  return true;
}

bool HasCloseFrame(const std::vector<TestWsClient::Frame>& frames) {
  for (const auto& frame : frames) {
    if (frame.opcode == TestWsClient::kClose) return true;
  }
  return false;
}

// A client is registered before its 101 goes out: every record emitted after a client has read
// its 101 reaches it.
TEST(ServerTest, EveryClientReceivesEveryRecordEmittedAfterItsHandshakeInOrderAndUnchanged) {
  TestServer server;
  ASSERT_TRUE(server.port());
  auto first = TestWsClient::Connect(*server.port());
  ASSERT_TRUE(first);
  server.EmitMouse(0);
  TestWsClient::ReadResult zero = first->ReadFrame();
  ASSERT_EQ(zero.kind, Kind::kFrame);
  ASSERT_EQ(MouseSequence(zero.frame), 0u);
  auto second = TestWsClient::Connect(*server.port());
  ASSERT_TRUE(second);

  const std::uint32_t start = 1;
  constexpr std::uint32_t kRecords = 3000;
  constexpr std::uint32_t kFrameEvery = 10;
  std::thread producer([&] {
    for (std::uint32_t i = 0; i < kRecords; ++i) {
      server.EmitMouse(start + i);
      if (i % kFrameEvery == 0) server.EmitFrame();
    }
  });
  const ReceivedRun a = ReadRun(*first, 0, start + kRecords - 1);
  const ReceivedRun b = ReadRun(*second, 0, start + kRecords - 1);
  producer.join();

  ASSERT_TRUE(a.complete && b.complete);
  // The second client was registered after record 0 had gone out, and missed nothing after.
  EXPECT_TRUE(Unbroken(a.sequences, start, start + kRecords - 1));
  EXPECT_TRUE(Unbroken(b.sequences, start, start + kRecords - 1));
  // Both clients got the very same bytes.
  EXPECT_EQ(a.payloads, b.payloads);
  ASSERT_EQ(a.others.size(), b.others.size());
  EXPECT_GE(a.others.size(), kRecords / kFrameEvery - 1);
  for (std::size_t i = 0; i < a.others.size(); ++i) {
    EXPECT_TRUE(a.others[i].fin);
    EXPECT_EQ(a.others[i].opcode, TestWsClient::kBinary);
    EXPECT_EQ(a.others[i].payload.size(), kFrameRecordSize);
    EXPECT_EQ(a.others[i].payload[0], kFrameRecordTag);
    EXPECT_EQ(a.others[i].payload, b.others[i].payload);
  }
  // The payload is the one emitted, after the tag and the delta.
  const MousePayload expected = TestServer::MousePayloadFor(start);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), a.payloads.front().begin() + kRecordHeaderSize));

  // Shutting the server down closes every client without a close frame.
  server.Stop();
  for (TestWsClient* client : {first.get(), second.get()}) {
    const auto rest = client->ReadUntilClosed();
    ASSERT_TRUE(rest.has_value());
    EXPECT_FALSE(HasCloseFrame(*rest));
  }
  EXPECT_TRUE(server.Failures().empty());
}

TEST(ServerTest, ClientsThatStayKeepTheirStreamWhenOneCloses) {
  TestServer server;
  ASSERT_TRUE(server.port());
  auto a = TestWsClient::Connect(*server.port());
  auto b = TestWsClient::Connect(*server.port());
  auto c = TestWsClient::Connect(*server.port());
  ASSERT_TRUE(a && b && c);
  std::uint32_t next = 0;

  // B closes: no close frame comes back, and the TCP connection ends.
  ASSERT_TRUE(b->SendFrame(TestWsClient::kClose, {0x03, 0xE8}));
  const auto b_rest = b->ReadUntilClosed();
  ASSERT_TRUE(b_rest.has_value());
  EXPECT_FALSE(HasCloseFrame(*b_rest));

  const std::uint32_t start = next;
  for (int i = 0; i < 500; ++i) server.EmitMouse(next++);
  for (TestWsClient* client : {a.get(), c.get()}) {
    const ReceivedRun run = ReadRun(*client, start, next - 1);
    ASSERT_TRUE(run.complete);
    EXPECT_TRUE(Unbroken(run.sequences, start, next - 1));
  }
}

TEST(ServerTest, EveryPingGetsExactlyOnePongWithItsPayload) {
  TestServer server;
  ASSERT_TRUE(server.port());
  auto client = TestWsClient::Connect(*server.port());
  ASSERT_TRUE(client);
  std::uint32_t next = 0;
  const std::uint32_t start = next;

  const std::vector<std::uint8_t> kLast{0x65, 0x6E, 0x64};
  const std::vector<std::vector<std::uint8_t>> pings{
      {0x61, 0x62, 0x63}, {}, std::vector<std::uint8_t>(125, 0x5A), kLast};
  for (const auto& ping : pings) {
    for (int i = 0; i < 20; ++i) server.EmitMouse(next++);
    // A text and a binary message change nothing.
    ASSERT_TRUE(client->SendFrame(TestWsClient::kText, {0x68, 0x69}));
    ASSERT_TRUE(client->SendFrame(TestWsClient::kBinary, {0x01}));
    ASSERT_TRUE(client->SendFrame(TestWsClient::kPing, ping));
  }

  // Read until the last pong and the last record have both come.
  std::vector<std::vector<std::uint8_t>> pongs;
  std::vector<std::uint32_t> sequences;
  while (pongs.empty() || pongs.back() != kLast || sequences.empty() || sequences.back() != next - 1) {
    TestWsClient::ReadResult result = client->ReadFrame();
    ASSERT_EQ(result.kind, Kind::kFrame);
    if (const auto sequence = MouseSequence(result.frame)) {
      if (*sequence >= start) sequences.push_back(*sequence);
      continue;
    }
    EXPECT_EQ(result.frame.opcode, TestWsClient::kPong);
    EXPECT_TRUE(result.frame.fin);
    pongs.push_back(result.frame.payload);
  }
  EXPECT_EQ(pongs, pings);
  EXPECT_TRUE(Unbroken(sequences, start, next - 1));
  // Nothing else follows: no second pong for any ping.
  EXPECT_EQ(client->ReadFrame(200ms).kind, Kind::kTimeout);
}

// With no record to wake it, the session must still notice what the client sends.
TEST(ServerTest, PingWhileNoRecordFlowsIsAnswered) {
  TestServer server;
  ASSERT_TRUE(server.port());
  auto client = TestWsClient::Connect(*server.port());
  ASSERT_TRUE(client);
  for (const std::vector<std::uint8_t>& ping : {std::vector<std::uint8_t>{0x61}, std::vector<std::uint8_t>{0x62}}) {
    std::this_thread::sleep_for(50ms);  // the session is waiting again
    ASSERT_TRUE(client->SendFrame(TestWsClient::kPing, ping));
    TestWsClient::ReadResult result = client->ReadFrame();
    while (result.kind == Kind::kFrame && MouseSequence(result.frame)) result = client->ReadFrame();
    ASSERT_EQ(result.kind, Kind::kFrame);
    EXPECT_EQ(result.frame.opcode, TestWsClient::kPong);
    EXPECT_EQ(result.frame.payload, ping);
  }
}

TEST(ServerTest, ClientThatStopsReadingHoldsUpNobodyAndIsDroppedAtTheQueueBound) {
  constexpr std::size_t kQueueRecords = 1000;
  TestServer server(TestServer::Options{.client_queue_records = kQueueRecords});
  ASSERT_TRUE(server.port());
  auto reader = TestWsClient::Connect(*server.port());
  auto stalled = TestWsClient::Connect(*server.port(), TestWsClient::kDefaultTimeout, 4096);
  ASSERT_TRUE(reader && stalled);
  // Each session starts right after its client's 101 has gone out.
  ASSERT_TRUE(WaitFor([&] { return server.gauge().client_sessions.load() == 2; }, 20s));
  std::uint32_t next = 0;

  // Records go out, paced so that the reading client never falls near the bound, until the
  // stalled client has been dropped: that takes its socket buffers and its queue filled up.
  constexpr std::uint32_t kBatch = 100;
  constexpr std::uint32_t kMostRecords = 2'000'000;
  const std::uint32_t start = next;
  std::atomic<std::uint32_t> read_up_to{start};
  std::atomic<std::uint32_t> last{std::numeric_limits<std::uint32_t>::max()};
  bool unbroken = true;
  std::thread reading([&] {
    for (std::uint32_t expected = start;;) {
      const TestWsClient::ReadResult result = reader->ReadFrame();
      if (result.kind != Kind::kFrame) break;
      const std::optional<std::uint32_t> sequence = MouseSequence(result.frame);
      if (!sequence || *sequence < start) continue;
      unbroken = unbroken && *sequence == expected++;
      read_up_to = *sequence;
      if (*sequence == last.load()) return;
    }
    unbroken = false;
    read_up_to = std::numeric_limits<std::uint32_t>::max();
  });
  while (next - start < kMostRecords && server.gauge().client_sessions.load() == 2) {
    for (std::uint32_t i = 0; i < kBatch; ++i) server.EmitMouse(next++);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (read_up_to.load() + kBatch < next && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50us);
    }
  }
  // The stalled client was dropped while it still read nothing: its session has ended.
  EXPECT_EQ(server.gauge().client_sessions.load(), 1);
  last = next;
  server.EmitMouse(next++);
  reading.join();
  EXPECT_TRUE(unbroken);
  EXPECT_EQ(read_up_to.load(), next - 1);

  // What reached its socket can still be read, in order, and then the connection ends without
  // a close frame.
  const auto rest = stalled->ReadUntilClosed();
  ASSERT_TRUE(rest.has_value());
  EXPECT_FALSE(HasCloseFrame(*rest));
  std::optional<std::uint32_t> previous;
  std::size_t records = 0;
  for (const auto& frame : *rest) {
    const std::optional<std::uint32_t> sequence = MouseSequence(frame);
    ASSERT_TRUE(sequence.has_value());
    if (previous) {
      EXPECT_EQ(*sequence, *previous + 1);
    }
    previous = sequence;
    ++records;
  }
  EXPECT_LT(records, next - start);
}

TEST(ServerTest, SilentPeersDelayNoHandshakeAndTooManyAreClosedAtOnce) {
  TestServer server;
  ASSERT_TRUE(server.port());
  // One silent peer, then a client: its handshake completes long before the silent one's time
  // limit of ten seconds.
  std::vector<std::unique_ptr<TestWsClient>> silent;
  silent.push_back(TestWsClient::ConnectTcp(*server.port()));
  ASSERT_TRUE(silent.back());
  EXPECT_TRUE(TestWsClient::Connect(*server.port(), 5s));

  // 256 handshakes pending: the next connection is closed at once, without a response.
  while (silent.size() < 256) {
    silent.push_back(TestWsClient::ConnectTcp(*server.port()));
    ASSERT_TRUE(silent.back());
  }
  ASSERT_TRUE(WaitFor([&] { return server.gauge().pending_handshakes.load() == 256; }, 10s));
  auto beyond = TestWsClient::ConnectTcp(*server.port());
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->ReadFrame(5s).kind, Kind::kClosed);

  // One silent peer goes: once the server has seen it go, its place is free again.
  silent.front().reset();
  ASSERT_TRUE(WaitFor([&] { return server.gauge().pending_handshakes.load() <= 255; }, 10s));
  EXPECT_TRUE(TestWsClient::Connect(*server.port(), 5s));
}

// A connection counts against the limit from its accept until it is closed, pending handshakes
// included, so the limit bounds the server's descriptors too.
TEST(ServerTest, ConnectionsBeyondTheClientLimitAreClosedAtOnceAndALeavingClientFreesItsPlace) {
  TestServer server(TestServer::Options{.max_clients = 2});
  ASSERT_TRUE(server.port());
  auto a = TestWsClient::Connect(*server.port());
  auto b = TestWsClient::Connect(*server.port());
  ASSERT_TRUE(a && b);
  std::uint32_t next = 0;

  // The third is closed without a response, while the two keep streaming.
  auto third = TestWsClient::ConnectTcp(*server.port());
  ASSERT_TRUE(third);
  EXPECT_EQ(third->ReadFrame(5s).kind, Kind::kClosed);
  EXPECT_TRUE(StreamsTo(server, next, {a.get(), b.get()}));

  // One leaves: once the server has seen it go, its place is free, and a peer that has not
  // sent its request yet holds it.
  b.reset();
  ASSERT_TRUE(WaitFor([&] { return server.gauge().clients.load() == 1; }, 20s));
  auto silent = TestWsClient::ConnectTcp(*server.port());
  ASSERT_TRUE(silent);
  ASSERT_TRUE(WaitFor([&] { return server.gauge().pending_handshakes.load() == 1; }, 20s));
  auto refused = TestWsClient::ConnectTcp(*server.port());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->ReadFrame(5s).kind, Kind::kClosed);

  silent.reset();
  ASSERT_TRUE(WaitFor([&] { return server.gauge().clients.load() == 1; }, 20s));
  auto c = TestWsClient::Connect(*server.port());
  ASSERT_TRUE(c);
  EXPECT_TRUE(StreamsTo(server, next, {a.get(), c.get()}));
}

TEST(ServerTest, PortInUseIsReportedAsABindFailureAndRecordsAreStillTaken) {
  asio::io_context io;
  asio::ip::tcp::acceptor taken(io);
  taken.open(asio::ip::tcp::v4());
  taken.bind({asio::ip::address_v4::loopback(), 0});
  taken.listen();
  const std::uint16_t port = taken.local_endpoint().port();

  TestServer server(TestServer::Options{.listen_address = "127.0.0.1:" + std::to_string(port)});
  EXPECT_FALSE(server.port());
  server.Stop();

  const auto shown = server.Failures();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, ServerFailureKind::kError);
  EXPECT_EQ(shown[0].text, "Failed to bind WebSocket server to port " + std::to_string(port) + ":\n\n" +
                               IoErrorText(asio::error::address_in_use) + "\n\nAnother instance might be running.");
  // The event bridge still takes every record (and drops it): producers see no failure.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(server.ChannelTakes());
}

// A thread the server needs that cannot be started ends it with one report, and the producers'
// records are refused from then on.
TEST(ServerTest, ThreadsThatCannotStartAreReported) {
  struct Case {
    const char* name;
    TestServer::Options options;
    ServerFailure reported;
  };
  const Case cases[] = {
      {"bridge thread",
       {.start_bridge_thread = &RefuseThread},
       {ServerFailureKind::kPanic, "WebSocket server thread panicked:\n\nan internal error ended the server."}},
      {"worker threads",
       {.start_worker = &RefuseThread},
       {ServerFailureKind::kError, "Creating the asynchronous runtime failed:\n\na worker thread could not be started."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(c.options);
    EXPECT_FALSE(server.port());
    server.Stop();

    const auto shown = server.Failures();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, c.reported.kind);
    EXPECT_EQ(shown[0].text, c.reported.text);
    EXPECT_FALSE(server.ChannelTakes());
  }
}

#if !defined(_WIN32)
// Lowers this process's descriptor limit to its lowest free descriptor, so that the next one
// asked for, by the server or the test, is refused; restored as it goes.
class NoDescriptorLeft {
 public:
  NoDescriptorLeft() {
    if (getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    const int lowest_free = dup(STDIN_FILENO);
    if (lowest_free < 0 || close(lowest_free) != 0) return;
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
    lowered_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~NoDescriptorLeft() { Restore(); }
  NoDescriptorLeft(const NoDescriptorLeft&) = delete;
  NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

  [[nodiscard]] bool lowered() const { return lowered_; }
  void Restore() {
    if (lowered_) lowered_ = setrlimit(RLIMIT_NOFILE, &saved_) != 0;
  }

 private:
  rlimit saved_{};
  bool lowered_ = false;
};

// A plain loopback TCP socket, opened at once and connected later: it needs no descriptor then.
class PlainSocket {
 public:
  PlainSocket() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~PlainSocket() { Close(); }
  PlainSocket(const PlainSocket&) = delete;
  PlainSocket& operator=(const PlainSocket&) = delete;

  [[nodiscard]] bool open() const { return fd_ >= 0; }
  [[nodiscard]] bool Connect(std::uint16_t port) const {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  // Ends its sending side, then reads until the server has closed the connection.
  [[nodiscard]] bool HalfCloseAndSeeTheEnd(std::chrono::seconds limit) const {
    const timeval timeout{static_cast<time_t>(limit.count()), 0};
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return false;
    if (shutdown(fd_, SHUT_WR) != 0) return false;
    char byte = 0;
    for (;;) {
      const ssize_t got = recv(fd_, &byte, 1, 0);
      if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
      if (got < 0) return false;  // the time limit
    }
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string AcceptPauseFor(std::error_code error) {
  return "Accepting connections failed: " + IoErrorText(error) +
         "; the connected clients are still served, and accepting is retried until it succeeds";
}

// A crowd that the server has no descriptor for waits in the listener's queue: accepting is
// paused, and reported once, while the clients already there keep their streams; once the crowd
// has gone, the server takes what is left of it and serves new clients, within the same limit.
TEST(ServerTest, ACrowdPastTheDescriptorLimitComesAndGoesWhileTheStreamsGoOn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs descriptors the sanitizers' own checks take";
#endif
  TestServer server;
  ASSERT_TRUE(server.port());
  auto first = TestWsClient::Connect(*server.port());
  ASSERT_TRUE(first);
  std::uint32_t next = 0;
  EXPECT_TRUE(StreamsTo(server, next, {first.get()}));

  constexpr int kCrowd = 100;
  std::vector<std::unique_ptr<PlainSocket>> crowd;
  for (int i = 0; i < kCrowd; ++i) crowd.push_back(std::make_unique<PlainSocket>());
  const PlainSocket last;  // follows the crowd, to show when the server has taken all of it
  ASSERT_TRUE(last.open());
  // Goes with the crowd, so that the server then has a descriptor for the last one too.
  crowd.push_back(std::make_unique<PlainSocket>());
  {
    NoDescriptorLeft limit;
    ASSERT_TRUE(limit.lowered());
    for (int i = 0; i < kCrowd; ++i) ASSERT_TRUE(crowd[i]->open() && crowd[i]->Connect(*server.port()));
    ASSERT_TRUE(WaitFor([&] { return !server.AcceptPauses().empty(); }, 20s));
    EXPECT_TRUE(StreamsTo(server, next, {first.get()}));

    crowd.clear();
    ASSERT_TRUE(last.Connect(*server.port()));
    ASSERT_TRUE(last.HalfCloseAndSeeTheEnd(20s));
    ASSERT_TRUE(WaitFor([&] { return server.gauge().clients.load() == 1; }, 20s));
    auto newcomer = TestWsClient::Connect(*server.port());
    ASSERT_TRUE(newcomer);
    EXPECT_TRUE(StreamsTo(server, next, {first.get(), newcomer.get()}));
  }
  EXPECT_EQ(server.AcceptPauses(), std::vector<std::string>{AcceptPauseFor(asio::error::no_descriptors)});
  EXPECT_TRUE(server.Failures().empty());
}

// While accepting is paused, the server's own stop still ends it.
TEST(ServerTest, StopEndsTheServerWhileAcceptingIsPaused) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs descriptors the sanitizers' own checks take";
#endif
  TestServer server;
  ASSERT_TRUE(server.port());
  const PlainSocket waiting;
  ASSERT_TRUE(waiting.open());
  NoDescriptorLeft limit;
  ASSERT_TRUE(limit.lowered());
  ASSERT_TRUE(waiting.Connect(*server.port()));
  ASSERT_TRUE(WaitFor([&] { return !server.AcceptPauses().empty(); }, 20s));
  server.Stop();  // a loop that went on retrying would never return here
  limit.Restore();
  EXPECT_EQ(server.AcceptPauses().size(), 1u);
  EXPECT_TRUE(server.Failures().empty());
}

// A process with no descriptor left (here the runtime's event loop is the first thing to need
// one, as the server starts) ends the server with one report instead of a hang or a crash.
TEST(ServerTest, ServerWithNoDescriptorLeftEndsWithOneReport) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build checks dynamic types too, and that check probes memory through a pipe
  // of its own: with no descriptor left it reports every object as invalid.
  GTEST_SKIP() << "needs descriptors the sanitizers' own checks take";
#endif
  NoDescriptorLeft limit;
  ASSERT_TRUE(limit.lowered());
  TestServer server;
  limit.Restore();
  EXPECT_FALSE(server.port());
  server.Stop();

  const auto shown = server.Failures();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, ServerFailureKind::kPanic);
  EXPECT_EQ(shown[0].text, "WebSocket server thread panicked:\n\nan internal error ended the server.");
}
#endif

}  // namespace
}  // namespace vantrel::testing
