#include "platform/http/curl_http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/http_request_error.hpp"
#include "platform/http/idle_closing_server.hpp"
#include "platform/http/local_http_server.hpp"
#include "platform/http/network_error.hpp"
#include "platform/http/one_shot_event.hpp"
#include "support/answer_bound.hpp"
#include "support/doubling_time_limit.hpp"

namespace brivel::platform {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using http_test::LocalHttpServer;
using http_test::OneShotEvent;

// What a handler saw, in order.
struct Received {
  std::optional<HttpResponseHead> head;
  std::vector<std::string> chunks;
  bool chunkCameBeforeHead = false;

  [[nodiscard]] std::string body() const {
    std::string joined;
    for (const auto& chunk : chunks) joined += chunk;
    return joined;
  }
};

HttpResponseHandler collectInto(Received& received) {
  return HttpResponseHandler{
      .onHead = [&received](const HttpResponseHead& head) { received.head = head; },
      .onChunk =
          [&received](std::string_view chunk) {
            if (!received.head) received.chunkCameBeforeHead = true;
            received.chunks.emplace_back(chunk);
          },
  };
}

// The local server answers whenever the machine lets it: only a test of a time limit sets one
// that it expects to run out.
HttpRequest getRequest(std::string url) {
  HttpRequest request{.method = HttpMethod::get, .url = std::move(url)};
  request.timeouts.connect = test_support::kAnswerBound;
  request.timeouts.idle = test_support::kAnswerBound;
  return request;
}

// A TCP socket bound to an ephemeral loopback port, closed on destruction.
class LoopbackSocket {
 public:
  LoopbackSocket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (fd_ < 0) throw std::runtime_error("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("could not bind a loopback port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackSocket() { ::close(fd_); }

  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_;
  int port_ = 0;
};

// Accepts one connection, keeps the request head as it came off the wire, and answers with
// an empty 200. For checks on the exact bytes, which a full server would normalise.
std::string captureRequestHead(const LoopbackSocket& socket) {
  const int connection = ::accept(socket.fd(), nullptr, nullptr);
  if (connection < 0) return {};
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const auto count = ::read(connection, buffer, sizeof(buffer));
    if (count <= 0) break;
    head.append(buffer, std::size_t(count));
  }
  const std::string_view reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  (void)::write(connection, reply.data(), reply.size());
  ::close(connection);
  return head;
}

// Serves "partial" and then sends nothing more until the server is released.
void addStallingRoute(LocalHttpServer& local) {
  local.server().Get("/stall", [&local](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "text/event-stream", [&local](size_t, httplib::DataSink& sink) {
          if (!sink.write("partial", 7)) return false;
          local.stall();
          sink.done();
          return true;
        });
  });
}

TEST(CurlHttpClient, HandsOverEachPieceBeforeTheServerSendsTheNext) {
  LocalHttpServer local;
  OneShotEvent clientHasFirst;
  std::atomic<bool> lastSentAfterClientHadFirst = false;
  local.server().Get("/events", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "text/event-stream", [&](size_t, httplib::DataSink& sink) {
          sink.write("data: one\n\n", 11);
          lastSentAfterClientHadFirst = clientHasFirst.waitFor();
          sink.write("data: two\n\n", 11);
          sink.done();
          return true;
        });
  });

  Received received;
  auto handler = collectInto(received);
  const auto collect = handler.onChunk;
  handler.onChunk = [&](std::string_view chunk) {
    collect(chunk);
    clientHasFirst.set();
  };
  CancellationSignal signal;
  CurlHttpClient().send(getRequest(local.url("/events")), handler, signal);

  EXPECT_TRUE(lastSentAfterClientHadFirst);
  EXPECT_EQ(received.chunks.front(), "data: one\n\n");
  EXPECT_EQ(received.body(), "data: one\n\ndata: two\n\n");
}

TEST(CurlHttpClient, HandsOverStatusAndHeadersBeforeAnyBody) {
  LocalHttpServer local;
  OneShotEvent clientHasHead;
  std::atomic<bool> bodySentAfterClientHadHead = false;
  local.server().Get("/created", [&](const httplib::Request&, httplib::Response& response) {
    response.status = 201;
    response.set_header("X-Request-Id", "req-7");
    response.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      bodySentAfterClientHadHead = clientHasHead.waitFor();
      sink.write("body", 4);
      sink.done();
      return true;
    });
  });

  Received received;
  auto handler = collectInto(received);
  const auto collect = handler.onHead;
  handler.onHead = [&](const HttpResponseHead& head) {
    collect(head);
    clientHasHead.set();
  };
  CancellationSignal signal;
  const auto head = CurlHttpClient().send(getRequest(local.url("/created")), handler, signal);

  EXPECT_TRUE(bodySentAfterClientHadHead);
  EXPECT_FALSE(received.chunkCameBeforeHead);
  ASSERT_TRUE(received.head);
  EXPECT_EQ(received.head, head);
  EXPECT_EQ(head.status, 201);
  EXPECT_EQ(head.headerValue("x-request-id"), "req-7");
  EXPECT_EQ(head.headerValue("Content-Type"), "text/plain");
  EXPECT_EQ(received.body(), "body");
}

TEST(CurlHttpClient, DeliversErrorStatusesWithTheirBodies) {
  LocalHttpServer local;
  local.server().Get(R"(/status/(\d+))", [](const httplib::Request& request,
                                             httplib::Response& response) {
    response.status = std::stoi(request.matches[1]);
    response.set_header("Retry-After", "30");
    response.set_content("failure " + std::string(request.matches[1]), "application/json");
  });
  CurlHttpClient client;
  for (const int status : {400, 401, 402, 404, 429, 500, 503}) {
    SCOPED_TRACE(status);
    Received received;
    CancellationSignal signal;
    const auto head = client.send(getRequest(local.url("/status/" + std::to_string(status))),
                                  collectInto(received), signal);
    EXPECT_EQ(head.status, status);
    EXPECT_EQ(head.headerValue("retry-after"), "30");
    EXPECT_EQ(received.body(), "failure " + std::to_string(status));
  }
}

TEST(CurlHttpClient, CapsEachPieceAtTheChunkSize) {
  LocalHttpServer local;
  std::string large;
  for (int i = 0; i < 10'000; ++i) large += char('a' + i % 26);
  local.server().Get("/large", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(large, "application/octet-stream");
  });
  CurlHttpClient client;
  for (const std::size_t chunkSize : {std::size_t(1), std::size_t(100), std::size_t(4096)}) {
    SCOPED_TRACE(chunkSize);
    auto request = getRequest(local.url("/large"));
    request.maxChunkBytes = chunkSize;
    Received received;
    CancellationSignal signal;
    client.send(request, collectInto(received), signal);
    for (const auto& chunk : received.chunks) EXPECT_LE(chunk.size(), chunkSize);
    EXPECT_EQ(received.body(), large);
  }
}

TEST(CurlHttpClient, SendsMethodHeadersAndBody) {
  LocalHttpServer local;
  const auto echo = [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.method + "|" + request.get_header_value("Authorization") + "|" +
                             request.get_header_value("Content-Type") + "|" + request.body,
                         "text/plain");
  };
  local.server().Get("/echo", echo);
  local.server().Post("/echo", echo);
  local.server().Put("/echo", echo);
  local.server().Patch("/echo", echo);
  local.server().Delete("/echo", echo);

  const struct {
    HttpMethod method;
    std::string body;
    std::string expected;
  } cases[] = {
      {HttpMethod::get, "", "GET|Bearer key||"},
      {HttpMethod::post, R"({"a":1})", R"(POST|Bearer key|application/json|{"a":1})"},
      {HttpMethod::post, "", "POST|Bearer key|application/json|"},
      {HttpMethod::put, "x", "PUT|Bearer key|application/json|x"},
      {HttpMethod::patch, "y", "PATCH|Bearer key|application/json|y"},
      {HttpMethod::delete_, "", "DELETE|Bearer key||"},
  };
  CurlHttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(toString(c.method)) + " " + c.body);
    HttpRequest request{.method = c.method, .url = local.url("/echo"), .body = c.body};
    request.headers = {{"Authorization", "Bearer key"}};
    if (c.method != HttpMethod::get && c.method != HttpMethod::delete_) {
      request.headers.push_back({"Content-Type", "application/json"});
    }
    Received received;
    CancellationSignal signal;
    const auto head = client.send(request, collectInto(received), signal);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(received.body(), c.expected);
  }
}

// The requests of one client run in turn on one handle, reset in between: nothing of a request
// may reach the next, and a connection left open by one that allows any address must not carry
// one confined to public addresses.
TEST(CurlHttpClient, EachRequestOfAClientCarriesOnlyItsOwnSettings) {
  LocalHttpServer local;
  const auto echo = [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(
        request.method + "|" + request.get_header_value("X-Extra") + "|" + request.body,
        "text/plain");
  };
  local.server().Get("/echo", echo);
  local.server().Put("/echo", echo);
  local.server().Post("/echo", echo);
  const auto url = local.url("/echo");
  const struct {
    HttpRequest request;
    std::string expected;
  } steps[] = {
      {{.method = HttpMethod::put, .url = url, .headers = {{"X-Extra", "1"}}, .body = "x"},
       "PUT|1|x"},
      {{.method = HttpMethod::head, .url = url}, ""},
      {{.method = HttpMethod::get, .url = url}, "GET||"},
      {{.method = HttpMethod::post, .url = url, .body = "y"}, "POST||y"},
      {{.method = HttpMethod::get, .url = url}, "GET||"},
  };
  CurlHttpClient client;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.expected);
    Received received;
    CancellationSignal signal;
    EXPECT_EQ(client.send(step.request, collectInto(received), signal).status, 200);
    EXPECT_EQ(received.body(), step.expected);
  }

  auto confined = getRequest(url);
  confined.peerAddresses = PeerAddressPolicy::publicOnly;
  CancellationSignal signal;
  try {
    (void)client.send(confined, {}, signal);
    ADD_FAILURE() << "sent";
  } catch (const NetworkError& error) {
    EXPECT_EQ(error.kind(), NetworkError::Kind::privateAddress);
  }
  EXPECT_EQ(local.requestCount(), 5);
}

TEST(CurlHttpClient, SendsHeadersAsGivenAndAddsNoneOfItsOwnDefaults) {
  const LoopbackSocket socket;
  ASSERT_EQ(::listen(socket.fd(), 1), 0);
  std::string head;
  std::jthread server([&] { head = captureRequestHead(socket); });
  HttpRequest request{.method = HttpMethod::post, .url = socket.url(), .body = "{}"};
  request.headers = {{"X-Empty", ""}, {"anthropic-version", "2023-06-01"}};
  CancellationSignal signal;
  EXPECT_EQ(CurlHttpClient().send(request, HttpResponseHandler{}, signal).status, 200);
  server.join();

  EXPECT_THAT(head, ::testing::StartsWith("POST / HTTP/1.1\r\n"));
  EXPECT_THAT(head, ::testing::HasSubstr("\r\nX-Empty:\r\n"));
  EXPECT_THAT(head, ::testing::HasSubstr("\r\nanthropic-version: 2023-06-01\r\n"));
  // No web-form label on a JSON body and no wait for "100 Continue".
  EXPECT_THAT(head, ::testing::Not(::testing::HasSubstr("Content-Type")));
  EXPECT_THAT(head, ::testing::Not(::testing::HasSubstr("Expect")));
}

TEST(CurlHttpClient, HeadRequestGivesHeadWithoutBody) {
  LocalHttpServer local;
  local.server().Get("/resource", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("never sent", "text/plain");
  });
  Received received;
  CancellationSignal signal;
  const auto head = CurlHttpClient().send(
      HttpRequest{.method = HttpMethod::head, .url = local.url("/resource")},
      collectInto(received), signal);
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(received.chunks.empty());
}

TEST(CurlHttpClient, StalledBodyHitsTheIdleTimeoutAfterDeliveringWhatArrived) {
  LocalHttpServer local;
  addStallingRoute(local);
  // What arrived shows only when the server sent it before the idle limit ran out.
  const bool isInTime = test_support::withDoublingTimeLimit(200ms, [&](milliseconds limit) {
    auto request = getRequest(local.url("/stall"));
    request.timeouts.idle = limit;
    Received received;
    CancellationSignal signal;
    try {
      CurlHttpClient().send(request, collectInto(received), signal);
      ADD_FAILURE() << "a stalled body must time out";
    } catch (const NetworkError& error) {
      EXPECT_EQ(error.kind(), NetworkError::Kind::timedOut);
      EXPECT_EQ(std::string(error.what()),
                "The request timed out. (no data for " + std::to_string(limit.count()) + " ms)");
    }
    if (received.body() != "partial") return false;
    EXPECT_EQ(received.head->status, 200);
    return true;
  });
  EXPECT_TRUE(isInTime);
}

// A body that keeps coming outlives its idle limit many times over: only silence ends it.
TEST(CurlHttpClient, TrickledBodyOutlivesItsIdleLimit) {
  constexpr std::size_t kPieces = 40;
  LocalHttpServer local;
  local.server().Get(R"(/trickle/(\d+))", [](const httplib::Request& request,
                                              httplib::Response& response) {
    const milliseconds pause(std::stoi(request.matches[1]));
    response.set_chunked_content_provider(
        "text/plain", [pause](size_t offset, httplib::DataSink& sink) {
          if (offset == kPieces) {
            sink.done();
            return true;
          }
          // The server's pacing, not a synchronisation: a piece every twelfth of the idle
          // limit, so the whole body takes more than three idle limits.
          std::this_thread::sleep_for(pause);
          return sink.write(".", 1);
        });
  });
  // A busy machine may hold the server back past the idle limit: the next try doubles both.
  const bool isEverySilenceShort =
      test_support::withDoublingTimeLimit(300ms, [&](milliseconds limit) {
        auto request = getRequest(local.url("/trickle/" + std::to_string(limit.count() / 12)));
        request.timeouts.idle = limit;
        Received received;
        CancellationSignal signal;
        try {
          const auto head = CurlHttpClient().send(request, collectInto(received), signal);
          EXPECT_EQ(head.status, 200);
          EXPECT_EQ(received.body(), std::string(kPieces, '.'));
          return true;
        } catch (const NetworkError& error) {
          EXPECT_EQ(error.kind(), NetworkError::Kind::timedOut);
          return false;
        }
      });
  EXPECT_TRUE(isEverySilenceShort);
}

TEST(CurlHttpClient, SlowBodyHitsTheTotalTimeout) {
  LocalHttpServer local;
  // A byte at a time, with no idle limit to run out.
  local.server().Get("/trickle", [&local](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [&local](size_t, httplib::DataSink& sink) {
      while (!local.areStallsReleased()) {
        if (!sink.write(".", 1)) return false;
        std::this_thread::sleep_for(10ms);
      }
      sink.done();
      return true;
    });
  });
  // The body must have begun before the total limit ran out.
  const bool isInTime = test_support::withDoublingTimeLimit(300ms, [&](milliseconds limit) {
    auto request = getRequest(local.url("/trickle"));
    request.timeouts.idle.reset();
    request.timeouts.total = limit;
    Received received;
    CancellationSignal signal;
    try {
      CurlHttpClient().send(request, collectInto(received), signal);
      ADD_FAILURE() << "the body never ends, so the total limit must end the transfer";
    } catch (const NetworkError& error) {
      EXPECT_EQ(error.kind(), NetworkError::Kind::timedOut);
    }
    return !received.chunks.empty();
  });
  EXPECT_TRUE(isInTime);
}

TEST(CurlHttpClient, ConnectionDroppedMidBodyIsConnectionLost) {
  LocalHttpServer local;
  // Returning false from a provider closes the connection without ending the body.
  local.server().Get("/chunked-drop", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/event-stream",
                                          [](size_t offset, httplib::DataSink& sink) {
                                            if (offset > 0) return false;
                                            sink.write("partial", 7);
                                            return true;
                                          });
  });
  local.server().Get("/sized-drop", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(100, "text/plain",
                                  [](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset > 0) return false;
                                    sink.write("partial", 7);
                                    return true;
                                  });
  });
  CurlHttpClient client;
  for (const auto* path : {"/chunked-drop", "/sized-drop"}) {
    SCOPED_TRACE(path);
    Received received;
    CancellationSignal signal;
    try {
      client.send(getRequest(local.url(path)), collectInto(received), signal);
      FAIL() << "a cut-off body must fail";
    } catch (const NetworkError& error) {
      EXPECT_EQ(error.kind(), NetworkError::Kind::connectionLost);
      EXPECT_THAT(error.what(), ::testing::StartsWith("The network connection was lost."));
    }
    EXPECT_EQ(received.body(), "partial");
  }
}

TEST(CurlHttpClient, RefusedConnectionIsCannotConnect) {
  // A socket that never listens keeps the port ours, and connecting to it is refused.
  const LoopbackSocket socket;
  Received received;
  CancellationSignal signal;
  try {
    CurlHttpClient().send(getRequest(socket.url()), collectInto(received), signal);
    FAIL() << "nothing listens on the port";
  } catch (const NetworkError& error) {
    EXPECT_EQ(error.kind(), NetworkError::Kind::cannotConnect);
    EXPECT_THAT(error.what(), ::testing::StartsWith("Could not connect to the server."));
  }
  EXPECT_FALSE(received.head);
}

TEST(CurlHttpClient, CancellingDuringAStalledBodyWakesTheTransfer) {
  LocalHttpServer local;
  addStallingRoute(local);
  // Nothing but the signal's wake-up ends the transfer before the answer bound: the server
  // holds the body, no limit runs out (libcurl wakes at the connect limit even once
  // connected), and the transfer looks at the signal on its own only after twice the bound.
  constexpr auto kBeyondTheBound = milliseconds(2 * test_support::kAnswerBound);
  auto request = getRequest(local.url("/stall"));
  request.timeouts.connect = kBeyondTheBound;
  request.timeouts.idle = kBeyondTheBound;
  request.timeouts.total = kBeyondTheBound;
  CurlHttpClient client(CurlHttpClient::Initialisation::ahead, kBeyondTheBound);

  CancellationSignal signal;
  OneShotEvent clientHasFirst;
  Received received;
  auto handler = collectInto(received);
  const auto collect = handler.onChunk;
  handler.onChunk = [&](std::string_view chunk) {
    collect(chunk);
    clientHasFirst.set();
  };
  auto sending = std::async(std::launch::async, [&] { client.send(request, handler, signal); });
  ASSERT_TRUE(clientHasFirst.waitFor());
  // Not a synchronisation: the pause lets the transfer go back to waiting on the socket,
  // which is where only the wake-up can reach it; a cancellation that comes earlier is seen
  // before the wait and proves less, but passes as well.
  std::this_thread::sleep_for(200ms);
  signal.cancel();
  EXPECT_EQ(sending.wait_for(test_support::kAnswerBound), std::future_status::ready)
      << "the cancellation did not wake the transfer";
  // Ends a transfer that the wake-up missed, so that a failure does not hang.
  local.releaseStalls();
  EXPECT_THROW(sending.get(), CancellationError);
  EXPECT_EQ(received.body(), "partial");
}

TEST(CurlHttpClient, AlreadyCancelledSignalSendsNothing) {
  LocalHttpServer local;
  addStallingRoute(local);
  CancellationSignal signal;
  signal.cancel();
  Received received;
  EXPECT_THROW(
      CurlHttpClient().send(getRequest(local.url("/stall")), collectInto(received), signal),
      CancellationError);
  EXPECT_FALSE(received.head);
  EXPECT_EQ(local.requestCount(), 0);
}

TEST(CurlHttpClient, HandlerExceptionStopsTheTransferAndComesOutUnchanged) {
  LocalHttpServer local;
  addStallingRoute(local);
  for (const bool throwFromHead : {true, false}) {
    SCOPED_TRACE(throwFromHead ? "from onHead" : "from onChunk");
    HttpResponseHandler handler;
    const auto fail = [] { throw std::logic_error("handler refused the reply"); };
    if (throwFromHead) {
      handler.onHead = [&](const HttpResponseHead&) { fail(); };
    } else {
      handler.onChunk = [&](std::string_view) { fail(); };
    }
    CancellationSignal signal;
    try {
      CurlHttpClient().send(getRequest(local.url("/stall")), handler, signal);
      FAIL() << "the handler's exception must come out of send";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), "handler refused the reply");
    }
  }
}

// Each model call is a request to the same host; opening a connection (and a TLS session)
// for each would add round trips to every turn.
TEST(CurlHttpClient, SequentialRequestsToOneHostShareOneConnection) {
  LocalHttpServer local;
  local.server().set_keep_alive_max_count(100);
  std::mutex mutex;
  std::set<int> clientPorts;
  local.server().Get("/hello", [&](const httplib::Request& request, httplib::Response& response) {
    {
      std::scoped_lock lock(mutex);
      clientPorts.insert(request.remote_port);
    }
    response.set_content("hi", "text/plain");
  });
  local.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("no", "text/plain");
  });

  CurlHttpClient client;
  for (const char* path : {"/hello", "/missing", "/hello", "/hello", "/hello"}) {
    SCOPED_TRACE(path);
    Received received;
    CancellationSignal signal;
    client.send(getRequest(local.url(path)), collectInto(received), signal);
    ASSERT_TRUE(received.head.has_value());
  }
  std::scoped_lock lock(mutex);
  EXPECT_EQ(clientPorts.size(), 1U);
  EXPECT_EQ(local.requestCount(), 5);
}

// A server that closes connections it held idle (or that restarted) must not cost a request:
// a connection it dropped before the request went out is not used for it.
TEST(CurlHttpClient, RequestsAfterTheServerDroppedAnIdleConnectionGoOutOnAFreshOne) {
  using http_test::IdleClosingServer;
  for (const auto ending : {IdleClosingServer::Ending::close, IdleClosingServer::Ending::reset}) {
    SCOPED_TRACE(ending == IdleClosingServer::Ending::close ? "closed" : "reset");
    IdleClosingServer server(IdleClosingServer::Drop::afterAnswer, ending);
    CurlHttpClient client;
    constexpr int kRequests = 5;
    const HttpRequest request{
        .method = HttpMethod::post, .url = server.url(), .body = std::string(1 << 16, 'x')};
    for (int index = 0; index < kRequests; ++index) {
      SCOPED_TRACE(index);
      if (index > 0) server.waitForDropsAfterAnswer(index);
      Received received;
      CancellationSignal signal;
      try {
        client.send(request, collectInto(received), signal);
      } catch (const NetworkError& error) {
        ADD_FAILURE() << error.what();
        continue;
      }
      ASSERT_TRUE(received.head.has_value());
      EXPECT_EQ(received.body(), "ok");
    }
    EXPECT_EQ(server.answered(), kRequests);
  }
}

// A request that went out on a kept connection, even in part, may have reached the server and
// been acted on before it dropped the connection unanswered: it is never sent a second time,
// and its failure is reported.
TEST(CurlHttpClient, ARequestThatWentOutIsNotSentAgainWhenTheServerDropsItUnanswered) {
  using http_test::IdleClosingServer;
  const struct {
    const char* name;
    IdleClosingServer::Ending ending;
    std::size_t bodyBytes;
  } cases[] = {
      {"read whole, then closed", IdleClosingServer::Ending::close, 16},
      {"read whole, then closed, with a large body", IdleClosingServer::Ending::close, 1 << 20},
      {"reset as it arrives", IdleClosingServer::Ending::reset, 1 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdleClosingServer server(IdleClosingServer::Drop::onNextRequest, c.ending);
    CurlHttpClient client;
    const HttpRequest request{
        .method = HttpMethod::post, .url = server.url(), .body = std::string(c.bodyBytes, 'x')};
    Received first;
    CancellationSignal signal;
    client.send(request, collectInto(first), signal);
    ASSERT_TRUE(first.head.has_value());

    Received second;
    EXPECT_THROW(client.send(request, collectInto(second), signal), NetworkError);
    EXPECT_FALSE(second.head.has_value());
    EXPECT_EQ(server.dropped(), 1) << "the dropped request arrived once";
    EXPECT_EQ(server.answered(), 1) << "and was not sent again on a new connection";
  }
}

// A transfer cut short leaves its connection unusable; the next request must not inherit it.
TEST(CurlHttpClient, RequestAfterACancelledOneStillSucceeds) {
  LocalHttpServer local;
  addStallingRoute(local);
  local.server().Get("/hello", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("hi", "text/plain");
  });
  CurlHttpClient client;
  CancellationSignal cancelled;
  Received partial;
  const HttpResponseHandler cancelOnFirstChunk{
      .onHead = {}, .onChunk = [&](std::string_view) { cancelled.cancel(); }};
  EXPECT_THROW(client.send(getRequest(local.url("/stall")), cancelOnFirstChunk, cancelled),
               CancellationError);
  local.releaseStalls();

  Received received;
  CancellationSignal signal;
  client.send(getRequest(local.url("/hello")), collectInto(received), signal);
  ASSERT_TRUE(received.head.has_value());
  EXPECT_EQ(received.head->status, 200);
  EXPECT_EQ(received.body(), "hi");
}

TEST(CurlHttpClient, RefusesUnsafeRequestsBeforeSendingAnything) {
  LocalHttpServer local;
  addStallingRoute(local);
  const struct {
    std::string url;
    HttpHeader header;
    HttpRequestError::Kind kind;
  } cases[] = {
      {"/stall", {"X-Api-Key", "secret\r\nX-Injected: 1"}, HttpRequestError::Kind::invalidHeaderValue},
      {"/stall", {"X-Api-Key", "secret\n"}, HttpRequestError::Kind::invalidHeaderValue},
      {"/stall", {"X-Api-Key", std::string("sec\0ret", 7)}, HttpRequestError::Kind::invalidHeaderValue},
      {"/stall", {"X-Api-Key: secret", "v"}, HttpRequestError::Kind::invalidHeaderName},
      {"/stall", {"X-Api\r\nKey", "v"}, HttpRequestError::Kind::invalidHeaderName},
      {"/stall", {"", "v"}, HttpRequestError::Kind::invalidHeaderName},
      {"/stall", {"Bad Name", "v"}, HttpRequestError::Kind::invalidHeaderName},
  };
  CurlHttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.name);
    auto request = getRequest(local.url(c.url));
    request.headers = {{"Accept", "text/event-stream"}, c.header};
    Received received;
    CancellationSignal signal;
    try {
      client.send(request, collectInto(received), signal);
      FAIL() << "the request must be refused";
    } catch (const HttpRequestError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_THAT(error.what(), ::testing::Not(::testing::HasSubstr("secret")));
    }
  }
  EXPECT_EQ(local.requestCount(), 0);
}

// Sets one environment variable, or unsets it, for the life of the object, and puts back what
// was there before. Made before any client whose threads read the environment.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)) {
    if (const auto* previous = std::getenv(name_.c_str())) previous_ = previous;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedEnvironmentVariable() {
    if (previous_) {
      ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// A key meant for a local http:// endpoint must not travel through a proxy the environment
// names: the proxy would see it in clear. Other hosts still go through the proxy.
TEST(CurlHttpClient, LoopbackRequestsNeverGoThroughAProxy) {
  LocalHttpServer target;
  target.server().Get("/models", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("direct " + request.get_header_value("Authorization"), "text/plain");
  });
  LocalHttpServer proxy;
  proxy.server().Get(".*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("via proxy", "text/plain");
  });
  const auto targetUrl = target.url("/models");
  const auto proxyUrl = proxy.url("");
  // Only the proxy each round names is set: one from the machine's environment must not be
  // asked for the network host below.
  const ScopedEnvironmentVariable noProxy("no_proxy", std::nullopt);
  const ScopedEnvironmentVariable upperNoProxy("NO_PROXY", std::nullopt);
  const ScopedEnvironmentVariable httpProxy("http_proxy", std::nullopt);
  const ScopedEnvironmentVariable allProxy("all_proxy", std::nullopt);
  const ScopedEnvironmentVariable upperAllProxy("ALL_PROXY", std::nullopt);
  const std::string loopbackHost = "127.0.0.1";
  const auto localhostUrl = std::string(targetUrl).replace(targetUrl.find(loopbackHost),
                                                           loopbackHost.size(), "localhost");

  for (const auto* variable : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
    const ScopedEnvironmentVariable proxySetting(variable, proxyUrl);
    CurlHttpClient client;
    for (const auto& url : {targetUrl, localhostUrl}) {
      SCOPED_TRACE(std::string(variable) + " " + url);
      auto request = getRequest(url);
      request.headers = {{"Authorization", "Bearer sk-local"}};
      Received received;
      CancellationSignal signal;
      EXPECT_EQ(client.send(request, collectInto(received), signal).status, 200);
      EXPECT_EQ(received.body(), "direct Bearer sk-local");
    }
    // A host of the network still goes to the proxy, which answers for it here.
    Received received;
    CancellationSignal signal;
    EXPECT_EQ(client
                  .send(getRequest("http://models.brivel-test.invalid/models"),
                        collectInto(received), signal)
                  .status,
              200);
    EXPECT_EQ(received.body(), "via proxy");
  }
  EXPECT_EQ(target.requestCount(), 6);
  EXPECT_EQ(proxy.requestCount(), 3);
}

}  // namespace
}  // namespace brivel::platform
