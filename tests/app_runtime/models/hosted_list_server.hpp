#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace brivel::runtime {

/// The hosted model list on 127.0.0.1, counting its requests.
class HostedListServer {
 public:
  HostedListServer() {
    server_.Get("/api/v1/ai/models", [this](const httplib::Request& request,
                                            httplib::Response& response) {
      ++requests_;
      sawAuthorization_ = sawAuthorization_ || request.has_header("Authorization");
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return !isHeld_; });
      response.status = status_;
      response.set_content(body_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HostedListServer() {
    release();
    server_.stop();
    thread_.join();
  }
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
  [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] int requests() const { return requests_; }
  [[nodiscard]] bool sawAuthorization() const { return sawAuthorization_; }

 private:
  httplib::Server server_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool isHeld_ = false;
  int status_ = 200;
  std::string body_ = R"({"data":[]})";
  std::atomic<int> requests_ = 0;
  std::atomic<bool> sawAuthorization_ = false;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace brivel::runtime
