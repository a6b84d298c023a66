// What a model call saves when the HTTP client reuses the connection the previous call left
// open. The server is plain HTTP on loopback: the client verifies TLS peers against the system
// store only, so a self-signed local server cannot be reached over TLS. Over a real network a
// fresh connection also pays the round trips of TCP and the TLS handshake, which reuse saves
// as well; the loopback figure is the floor of the saving.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "platform/cancellation_signal.hpp"
#include "platform/http/curl_http_client.hpp"

namespace http_connection_reuse_bench {

using brivel::platform::CancellationSignal;
using brivel::platform::CurlHttpClient;
using brivel::platform::HttpMethod;
using brivel::platform::HttpRequest;
using brivel::platform::HttpResponseHandler;

// Answers every request on one keep-alive connection per client, until destroyed.
class KeepAliveServer {
 public:
  KeepAliveServer() {
    server_.set_keep_alive_max_count(1'000'000);
    // As production servers do: without it the reply's head and body, written apart, wait on
    // the client's delayed acknowledgement once the connection has left TCP quick-ack mode.
    server_.set_tcp_nodelay(true);
    server_.Post("/v1/messages", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"type":"message_stop"})", "application/json");
    });
    const int port = server_.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("could not bind a loopback port");
    url_ = "http://127.0.0.1:" + std::to_string(port) + "/v1/messages";
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~KeepAliveServer() {
    server_.stop();
    thread_.join();
  }
  KeepAliveServer(const KeepAliveServer&) = delete;
  KeepAliveServer& operator=(const KeepAliveServer&) = delete;

  [[nodiscard]] const std::string& url() const { return url_; }

 private:
  httplib::Server server_;
  std::string url_;
  std::thread thread_;
};

void sendModelCall(CurlHttpClient& client, const std::string& url) {
  HttpRequest request{.method = HttpMethod::post, .url = url};
  request.headers = {{"Content-Type", "application/json"}, {"x-api-key", "sk-bench"}};
  request.body = R"({"model":"claude-bench","max_tokens":16,"messages":[]})";
  std::size_t received = 0;
  const HttpResponseHandler handler{
      .onHead = {}, .onChunk = [&received](std::string_view chunk) { received += chunk.size(); }};
  CancellationSignal signal;
  const auto head = client.send(request, handler, signal);
  if (head.status != 200 || received == 0) throw std::runtime_error("unexpected reply");
}

// The second call of one client: it goes out on the connection the first left open.
void BM_SecondCallReusingTheConnection(benchmark::State& state) {
  KeepAliveServer server;
  CurlHttpClient client;
  sendModelCall(client, server.url());
  for (auto _ : state) sendModelCall(client, server.url());
}
BENCHMARK(BM_SecondCallReusingTheConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same call on a client with no open connection: it connects first, as every call did
// before connections were kept.
void BM_SecondCallOnANewConnection(benchmark::State& state) {
  KeepAliveServer server;
  for (auto _ : state) {
    CurlHttpClient client;
    sendModelCall(client, server.url());
  }
}
BENCHMARK(BM_SecondCallOnANewConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace http_connection_reuse_bench
