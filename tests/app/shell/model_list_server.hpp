#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/http/local_http_server.hpp"

namespace brivel::app::shell_testing {

/// A vendor's model list on 127.0.0.1 that records the authorisation each request carried.
class ModelListServer {
 public:
  ModelListServer() {
    server_.server().Get("/v1/models", [this](const httplib::Request& request,
                                              httplib::Response& response) {
      {
        std::scoped_lock lock(mutex_);
        authorizations_.push_back(request.get_header_value("Authorization"));
      }
      response.set_content(R"({"data":[{"id":"gpt-5"},{"id":"gpt-5-mini"}]})", "application/json");
    });
  }
  ModelListServer(const ModelListServer&) = delete;
  ModelListServer& operator=(const ModelListServer&) = delete;

  [[nodiscard]] std::string baseUrl() const { return server_.url("/v1"); }
  [[nodiscard]] std::vector<std::string> authorizations() {
    std::scoped_lock lock(mutex_);
    return authorizations_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> authorizations_;
  // Last: stopped and joined before the list its handler writes goes. It waits for its accept
  // loop to run, as a stop() before that is ignored and a test that fails before its request
  // would otherwise leave the thread accepting forever.
  platform::http_test::LocalHttpServer server_;
};

}  // namespace brivel::app::shell_testing
