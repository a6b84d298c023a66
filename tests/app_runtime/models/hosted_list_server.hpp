#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/http/local_http_server.hpp"

namespace brivel::runtime {

/// The hosted model list on 127.0.0.1, counting its requests.
class HostedListServer {
 public:
  HostedListServer() {
    server_.server().Get("/api/v1/ai/models", [this](const httplib::Request& request,
                                                     httplib::Response& response) {
      ++requests_;
      sawAuthorization_ = sawAuthorization_ || request.has_header("Authorization");
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return !isHeld_; });
      response.status = status_;
      response.set_content(body_, "application/json");
    });
  }
  // A held handler must go on before the server stops, which waits for its handlers.
  ~HostedListServer() { release(); }
  HostedListServer(const HostedListServer&) = delete;
  HostedListServer& operator=(const HostedListServer&) = delete;

  void reply(int status, std::string body) {
    std::scoped_lock lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  // Holds replies until release(), so a refresh stays in flight.
  void hold() {
    std::scoped_lock lock(mutex_);
    isHeld_ = true;
  }
  void release() {
    {
      std::scoped_lock lock(mutex_);
      isHeld_ = false;
    }
    released_.notify_all();
  }
  [[nodiscard]] std::string origin() const { return server_.url(""); }
  [[nodiscard]] int requests() const { return requests_; }
  [[nodiscard]] bool sawAuthorization() const { return sawAuthorization_; }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool isHeld_ = false;
  int status_ = 200;
  std::string body_ = R"({"data":[]})";
  std::atomic<int> requests_ = 0;
  std::atomic<bool> sawAuthorization_ = false;
  // Last, so it stops and joins its threads before the state its handler uses goes. It is
  // also the one that waits for the accept loop to run: a stop() before that is ignored, and
  // a test that ends without a request would leave the server's thread to accept forever.
  platform::http_test::LocalHttpServer server_;
};

}  // namespace brivel::runtime
