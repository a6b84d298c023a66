#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "platform/http/one_shot_event.hpp"
#include "support/answer_bound.hpp"

namespace brivel::platform::http_test {

/// An HTTP server on 127.0.0.1 with an ephemeral port, serving on a thread of its own for
/// the lifetime of the object. Tests add routes through server() before sending requests;
/// handlers run on the server's worker threads.
class LocalHttpServer {
 public:
  LocalHttpServer() {
    server_.set_keep_alive_timeout(1);
    server_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requestCount_;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // The socket listens from here on, so requests queue even before the thread accepts.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("could not bind a local port");
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      hasEnded_ = true;
    });
    // stop() is ignored until the accept loop runs, so a server destroyed at once would keep
    // its thread forever. A start-up wait, not a synchronisation of what tests check; httplib
    // tells of no start but its flag, and a loop that failed at once ends the wait as well. No
    // bound: one that ran out on a busy machine would bring the hang back at the join.
    while (!server_.is_running() && !hasEnded_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ~LocalHttpServer() {
    releaseStalls();
    server_.stop();
    thread_.join();
  }

  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  httplib::Server& server() { return server_; }

  [[nodiscard]] std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  /// Holds a handler, as a server that stopped sending, until releaseStalls() or the end of
  /// the server. The bound only keeps a broken test from hanging.
  void stall() { stallsReleased_.waitFor(2 * test_support::kAnswerBound); }
  void releaseStalls() { stallsReleased_.set(); }
  [[nodiscard]] bool areStallsReleased() { return stallsReleased_.isSet(); }

  /// The requests that reached the server, for tests that expect none.
  [[nodiscard]] int requestCount() const { return requestCount_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  OneShotEvent stallsReleased_;
  std::atomic<int> requestCount_ = 0;
  std::atomic<bool> hasEnded_ = false;
  std::thread thread_;
};

}  // namespace brivel::platform::http_test
