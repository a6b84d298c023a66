#pragma once

#include <httplib.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/ai/provider_test_support.hpp"
#include "platform/http/local_http_server.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent::gemini_test {

using provider_test::collect;
using provider_test::Collected;
using provider_test::FakeAuthStorage;

inline std::string readFixture(const std::string& name) {
  std::ifstream file(fixturesDirectory() + "/agent/provider/gemini/" + name, std::ios::binary);
  if (!file) throw std::runtime_error("missing fixture " + name);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

/// A request as the local server received it; `target` is the path with its query, as sent.
struct ReceivedRequest {
  std::string target;
  httplib::Headers headers;
  std::string body;

  [[nodiscard]] std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
  [[nodiscard]] std::size_t headerCount(const std::string& name) const {
    return headers.count(name);
  }
};

/// One reply of the local server.
struct CannedReply {
  int status = 200;
  std::string body;
  std::string contentType = "text/event-stream";
  std::vector<std::pair<std::string, std::string>> headers = {};
};

/// A local server that answers every POST with canned replies, the n-th request with the n-th
/// reply (the last one again when they run out), and records every request.
class GeminiServer {
 public:
  explicit GeminiServer(std::vector<CannedReply> replies) : replies_(std::move(replies)) {
    server_.server().Post(".*",
                          [this](const httplib::Request& request, httplib::Response& response) {
                            CannedReply reply;
                            {
                              std::scoped_lock lock(mutex_);
                              received_.push_back({request.target, request.headers, request.body});
                              reply = replies_.at(std::min(received_.size(), replies_.size()) - 1);
                            }
                            response.status = reply.status;
                            for (const auto& [name, value] : reply.headers)
                              response.set_header(name, value);
                            response.set_content(reply.body, reply.contentType);
                          });
  }

  /// The base URL a model names to reach this server, with trailing slashes to trim.
  [[nodiscard]] std::string baseUrl(const std::string& path = "/v1beta") const {
    return server_.url(path + "//");
  }
  [[nodiscard]] std::vector<ReceivedRequest> received() {
    std::scoped_lock lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::vector<CannedReply> replies_;
  std::vector<ReceivedRequest> received_;
  platform::http_test::LocalHttpServer server_;
};

inline Model testModel(const std::string& baseUrl, const std::string& api) {
  Model model;
  model.id = "google/gemini-test";
  model.api = api;
  model.provider = "google";
  model.baseUrl = baseUrl;
  model.cost = Model::Cost{1.0, 2.0, 0.5, 0.0};
  return model;
}

}  // namespace brivel::agent::gemini_test
