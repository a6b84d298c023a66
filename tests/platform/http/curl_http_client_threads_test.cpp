#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/http/local_http_server.hpp"
#include "support/answer_bound.hpp"

namespace brivel::platform {
namespace {

using namespace std::chrono_literals;

// Each reply repeats the caller's id, in several pieces, so a mixed-up body shows.
void addEchoRoute(http_test::LocalHttpServer& local) {
  local.server().Get(R"(/echo/(\w+))", [](const httplib::Request& request,
                                         httplib::Response& response) {
    const auto id = std::string(request.matches[1]);
    response.set_chunked_content_provider("text/plain",
                                          [id](size_t offset, httplib::DataSink& sink) {
                                            if (offset >= id.size() * 50) {
                                              sink.done();
                                              return true;
                                            }
                                            for (int i = 0; i < 10; ++i) {
                                              if (!sink.write(id.data(), id.size())) return false;
                                            }
                                            return true;
                                          });
  });
}

std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

TEST(CurlHttpClientThreads, ConcurrentTransfersOnOneClientKeepTheirOwnBodies) {
  http_test::LocalHttpServer local;
  addEchoRoute(local);
  CurlHttpClient client;
  constexpr int kThreads = 6;
  constexpr int kTransfersPerThread = 8;
  std::atomic<int> mismatches = 0;
  std::atomic<int> failures = 0;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kTransfersPerThread; ++i) {
          const auto id = "t" + std::to_string(t) + "x" + std::to_string(i);
          std::string body;
          CancellationSignal signal;
          HttpResponseHandler handler{.onHead = {},
                                      .onChunk = [&](std::string_view chunk) { body += chunk; }};
          try {
            const auto head = client.send(
                HttpRequest{.method = HttpMethod::get, .url = local.url("/echo/" + id)}, handler,
                signal);
            if (head.status != 200 || body != repeated(id, 50)) ++mismatches;
          } catch (const std::exception&) {
            ++failures;
          }
        }
      });
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mismatches, 0);
}

// Cancels from another thread at varying points of a transfer (before it starts, while it
// connects, mid-body, after it ended) to shake out races between the wake-up and teardown.
TEST(CurlHttpClientThreads, CancelRacingTheTransferEndsItCleanly) {
  http_test::LocalHttpServer local;
  addEchoRoute(local);
  // A byte every few milliseconds for ten seconds: long past any cancellation here, and a
  // write fails soon after the client leaves, which frees the server's worker.
  local.server().Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 2000; ++i) {
        if (!sink.write("x", 1)) return false;
        std::this_thread::sleep_for(5ms);
      }
      sink.done();
      return true;
    });
  });
  CurlHttpClient client;
  int completed = 0;
  int cancelled = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const auto path = round % 2 == 0 ? "/trickle" : "/echo/r" + std::to_string(round);
    CancellationSignal signal;
    std::jthread canceller([&signal, delay = std::chrono::microseconds(round * 250)] {
      std::this_thread::sleep_for(delay);
      signal.cancel();
    });
    try {
      HttpRequest request{.method = HttpMethod::get, .url = local.url(path)};
      request.timeouts.idle = test_support::kAnswerBound;
      client.send(request, HttpResponseHandler{}, signal);
      ++completed;
    } catch (const CancellationError&) {
      ++cancelled;
    }
  }
  // Every trickled transfer can only end through the signal.
  EXPECT_GE(cancelled, 20);
  EXPECT_EQ(completed + cancelled, 40);
}

}  // namespace
}  // namespace brivel::platform
