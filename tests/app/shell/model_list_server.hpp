#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brivel::app::shell_testing {

/// A vendor's model list on 127.0.0.1 that records the authorisation each request carried.
class ModelListServer {
 public:
  ModelListServer() {
    server_.Get("/v1/models", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::scoped_lock lock(mutex_);
        authorizations_.push_back(request.get_header_value("Authorization"));
      }
      response.set_content(R"({"data":[{"id":"gpt-5"},{"id":"gpt-5-mini"}]})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Bound and listening already: a request made before the loop starts waits in the queue.
    listener_ = std::jthread([this] { server_.listen_after_bind(); });
  }
  ~ModelListServer() { server_.stop(); }
  ModelListServer(const ModelListServer&) = delete;
  ModelListServer& operator=(const ModelListServer&) = delete;

  [[nodiscard]] std::string baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/v1";
  }
  [[nodiscard]] std::vector<std::string> authorizations() {
    std::scoped_lock lock(mutex_);
    return authorizations_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> authorizations_;
  // Last: joined before the server it runs goes.
  std::jthread listener_;
};

}  // namespace brivel::app::shell_testing
