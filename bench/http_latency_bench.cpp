/*
 * Times the HTTP client over plain loopback sockets in two ways. The first fetches whole bodies of
 * fixed size from a server thread that closes the connection after each reply, so the figure
 * includes connecting. The second keeps one reply open and writes events into it one by one,
 * timing each from just before the write until an agent listener sees it. There the benchmark
 * thread plays the server, a runner thread drives the prompt, and a reader thread turns body
 * chunks into channel messages. Both servers get their socket from the same helper.
 */
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent/ai/assistant_message_event.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/partial_message_builder.hpp"
#include "agent/ai/sse_pump.hpp"
#include "agent/loop/agent_core.hpp"
#include "agent/loop/agent_loop_config.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/channel.hpp"
#include "platform/http/curl_http_client.hpp"

namespace http_latency_bench {

using brivel::platform::CancellationSignal;
using brivel::platform::CurlHttpClient;
using brivel::platform::HttpMethod;
using brivel::platform::HttpRequest;
using brivel::platform::HttpResponseHandler;

// Opens a listening socket on a free loopback port; gives the URL that reaches it.
std::string listenOnLoopback(int& listenFd, int backlog) {
  listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The zeroed address leaves the port at 0, so bind lets the kernel pick a free one and
  // getsockname writes the choice back into the same struct. Since listen has succeeded before the
  // URL is handed out, a client may connect before anyone calls accept; it waits in the backlog.
  if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::listen(listenFd, backlog) != 0) {
    throw std::runtime_error("could not listen on loopback");
  }
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
}

// A loopback server that answers every request with the same body, one connection at a
// time; enough to time the client's own cost per transfer.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string body) : body_(std::move(body)) {
    url_ = listenOnLoopback(listenFd_, 16);
    // The thread starts last, once the body is stored and the socket listens, because serve()
    // reads both.
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    // The flag is set before the shutdown, which wakes a blocked accept with an error; the loop
    // then sees the flag and ends. The descriptor is closed only after the join, so the thread
    // never uses a number the system may have given to something else.
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    ::close(listenFd_);
  }

  [[nodiscard]] const std::string& url() const { return url_; }

 private:
  void serve() {
    // Head and body are joined once, before the first accept, so building the reply is not part of
    // a later transfer.
    const auto reply = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                       std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
    while (!stopping_) {
      const int connection = ::accept(listenFd_, nullptr, nullptr);
      if (connection < 0) continue;
      std::string request;
      char buffer[4096];
      // The head may arrive split over several reads, so the bytes are gathered until its closing
      // blank line shows up. The requests here are GETs, with no body to read after it.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const auto count = ::read(connection, buffer, sizeof(buffer));
        if (count <= 0) break;
        request.append(buffer, std::size_t(count));
      }
      std::size_t written = 0;
      // A write may take only part of what it is offered, as is likely with a body of megabytes,
      // so the loop goes on from the first byte not yet taken.
      while (written < reply.size()) {
        const auto count = ::write(connection, reply.data() + written, reply.size() - written);
        if (count <= 0) break;
        written += std::size_t(count);
      }
      ::close(connection);
    }
  }

  std::string body_;
  std::string url_;
  int listenFd_ = -1;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

// One whole transfer on loopback (connect, request, head, streamed body), by body size.
void BM_LoopbackTransfer(benchmark::State& state) {
  const auto bodyBytes = std::size_t(state.range(0));
  LoopbackServer server(std::string(bodyBytes, 'x'));
  CurlHttpClient client;
  const HttpRequest request{.method = HttpMethod::get, .url = server.url()};
  std::size_t received = 0;
  const HttpResponseHandler handler{.onHead = {},
                                    .onChunk = [&](std::string_view chunk) {
                                      received += chunk.size();
                                    }};
  {
    // One untimed transfer proves that the body arrives whole; the timed loop does not check
    // again.
    CancellationSignal signal;
    client.send(request, handler, signal);
    if (received != bodyBytes) {
      state.SkipWithError("the body did not arrive whole");
      return;
    }
  }
  for (auto _ : state) {
    // The handler adds to this counter by reference, so it starts from zero for each transfer.
    received = 0;
    CancellationSignal signal;
    client.send(request, handler, signal);
    benchmark::DoNotOptimize(received);
  }
  // Only body bytes count towards the throughput: 10 iterations of 64 KiB report 640 KiB, without
  // the heads.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bodyBytes));
}
BENCHMARK(BM_LoopbackTransfer)->Arg(200)->Arg(64 * 1024)->Arg(4 * 1024 * 1024);

using Clock = std::chrono::steady_clock;

// A loopback server for one streamed reply: it answers the first request with an open-ended
// event-stream head and then writes whatever the benchmark hands it, when it hands it.
class StreamingServer {
 public:
  StreamingServer() {
    url_ = listenOnLoopback(listenFd_, 1);
  }
  ~StreamingServer() {
    endReply();
    ::close(listenFd_);
  }

  [[nodiscard]] const std::string& url() const { return url_; }

  // Accepts the client's request and sends the head; the body stays open.
  void acceptReply() {
    // Blocks until a client connects, so the request must already be under way on another thread.
    connection_ = ::accept(listenFd_, nullptr, nullptr);
    if (connection_ < 0) throw std::runtime_error("accept failed");
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const auto count = ::read(connection_, buffer, sizeof(buffer));
      if (count <= 0) throw std::runtime_error("request cut off");
      request.append(buffer, std::size_t(count));
    }
    // With no Content-Length, the body lasts until the connection closes, which is what endReply()
    // relies on.
    write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
  }
  void write(std::string_view bytes) const {
    while (!bytes.empty()) {
      const auto count = ::write(connection_, bytes.data(), bytes.size());
      if (count <= 0) throw std::runtime_error("write failed");
      bytes.remove_prefix(std::size_t(count));
    }
  }
  // Closing the connection ends the body.
  void endReply() {
    if (connection_ >= 0) ::close(connection_);
    // Resetting the descriptor makes a second call harmless: the destructor calls this again after
    // the benchmark has already ended the reply.
    connection_ = -1;
  }

 private:
  std::string url_;
  int listenFd_ = -1;
  int connection_ = -1;
};

// When a lone event reached the agent's listener, for the thread that wrote it.
class ArrivalClock {
 public:
  void record() {
    {
      std::scoped_lock lock(mutex_);
      // The time is taken on the delivering thread, before the waiter is notified, so the waiter's
      // own wake-up is not counted.
      arrivedAt_ = Clock::now();
      ++count_;
    }
    changed_.notify_one();
  }
  [[nodiscard]] Clock::time_point waitForArrival(uint64_t count) {
    std::unique_lock lock(mutex_);
    // Waiting on a running count rather than a flag means that an arrival recorded before the wait
    // began is not missed.
    changed_.wait(lock, [&] { return count_ >= count; });
    return arrivedAt_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point arrivedAt_;
  uint64_t count_ = 0;
};

// A 200-byte event goes from the server's write() to an AgentCore listener: the HTTP client,
// the event reader, the partial message builder, the stream's channel, the run loop and the
// core's delivery. Each iteration times one event, alone on the wire.
void BM_LoneEventReachesListener(benchmark::State& state) {
  using namespace brivel::agent;
  constexpr std::size_t kEventBytes = 200;
  const std::string prefix = "event: content_block_delta\ndata: ";
  const auto event = prefix + std::string(kEventBytes - prefix.size() - 2, 'x') + "\n\n";

  StreamingServer server;
  CurlHttpClient client;
  std::jthread reader;
  const StreamFn streamFn = [&](const Model&, const Context&, const StreamOptions& options) {
    auto [sender, receiver] = brivel::platform::Channel<AssistantMessageEvent>::make();
    // The body is read on its own thread so that the receiver can be returned at once and drained
    // while events still arrive.
    reader = std::jthread([&client, &server, sender = std::move(sender),
                           signal = options.signal] {
      PartialMessageBuilder builder("anthropic-messages", "anthropic", "bench");
      sender.send(AssistantMessageEvent::start(builder.snapshot()));
      SSEPump pump([&](const SSEEvent& received) {
        const auto index = builder.appendTextDelta(received.data);
        sender.send(AssistantMessageEvent::textDelta(static_cast<int64_t>(index), received.data,
                                                     builder.snapshot()));
      });
      const HttpRequest request{.method = HttpMethod::get, .url = server.url()};
      try {
        client.send(request, {.onHead = {}, .onChunk = [&](std::string_view chunk) { pump.push(chunk); }},
                    *signal);
        pump.endOfBody();
        pump.finish();
        sender.send(AssistantMessageEvent::done(builder.stopReason, builder.snapshot()));
        sender.finish();
      } catch (...) {
        // A failure travels through the channel to the receiving side; an exception that left the
        // thread function would terminate the process.
        sender.finish(std::current_exception());
      }
    });
    return std::move(receiver);
  };
  AgentCore core{AgentState{}, std::nullopt, ToolExecutionMode::parallel, QueueMode::oneAtATime,
                 std::nullopt, std::nullopt, std::nullopt, streamFn, defaultConvertToLlm};
  ArrivalClock arrivals;
  core.subscribe([&arrivals](const AgentLoopEvent& loopEvent, const auto&) {
    const auto* update = loopEvent.getIf<AgentLoopEvent::MessageUpdate>();
    // Other events, such as the start of the message, are ignored, so the count matches the deltas
    // written.
    if (update && update->assistantMessageEvent.kind() == AssistantMessageEvent::Kind::textDelta) {
      arrivals.record();
    }
  });
  // The prompt needs its own thread because this one has to accept the request that it causes.
  std::jthread runner([&core] { core.prompt("write", {}); });
  server.acceptReply();

  uint64_t sent = 0;
  std::vector<double> latencies;
  for (auto _ : state) {
    const auto writtenAt = Clock::now();
    server.write(event);
    // The next event is not written until this one has arrived, so the latest arrival time belongs
    // to the event just sent.
    const auto arrivedAt = arrivals.waitForArrival(++sent);
    const auto seconds = std::chrono::duration<double>(arrivedAt - writtenAt).count();
    latencies.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  // Closing the connection ends the body and lets the prompt complete; joining the runner first
  // would wait forever.
  server.endReply();
  runner.join();
  // The tail matters as much as the mean: a rare stall is what a reader would notice.
  std::sort(latencies.begin(), latencies.end());
  const auto percentile = [&latencies](double fraction) {
    // The rank is cut down to a whole index: of 1000 sorted latencies, 0.99 gives 989.01 and so
    // picks index 989.
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(latencies.size() - 1));
    return latencies[index] * 1e6;
  };
  state.counters["p50_us"] = percentile(0.5);
  state.counters["p99_us"] = percentile(0.99);
  state.counters["slowest_us"] = latencies.back() * 1e6;
}
// Manual time makes the reported figure the measured latency alone, without the bookkeeping around
// it.
BENCHMARK(BM_LoneEventReachesListener)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace http_latency_bench
