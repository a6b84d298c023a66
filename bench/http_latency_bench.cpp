#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/cancellation_signal.hpp"
#include "platform/http/curl_http_client.hpp"

namespace {

using brivel::platform::CancellationSignal;
using brivel::platform::CurlHttpClient;
using brivel::platform::HttpMethod;
using brivel::platform::HttpRequest;
using brivel::platform::HttpResponseHandler;

// A loopback server that answers every request with the same body, one connection at a
// time; enough to time the client's own cost per transfer.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string body) : body_(std::move(body)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::listen(listenFd_, 16) != 0) {
      throw std::runtime_error("could not listen on loopback");
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    ::close(listenFd_);
  }

  [[nodiscard]] const std::string& url() const { return url_; }

 private:
  void serve() {
    const auto reply = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                       std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
    while (!stopping_) {
      const int connection = ::accept(listenFd_, nullptr, nullptr);
      if (connection < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const auto count = ::read(connection, buffer, sizeof(buffer));
        if (count <= 0) break;
        request.append(buffer, std::size_t(count));
      }
      std::size_t written = 0;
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
    CancellationSignal signal;
    client.send(request, handler, signal);
    if (received != bodyBytes) {
      state.SkipWithError("the body did not arrive whole");
      return;
    }
  }
  for (auto _ : state) {
    received = 0;
    CancellationSignal signal;
    client.send(request, handler, signal);
    benchmark::DoNotOptimize(received);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bodyBytes));
}
BENCHMARK(BM_LoopbackTransfer)->Arg(200)->Arg(64 * 1024)->Arg(4 * 1024 * 1024);

}  // namespace

BENCHMARK_MAIN();
