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

#include "agent/provider/anthropic/anthropic_test_support.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/provider_test_support.hpp"
#include "platform/http/local_http_server.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent::responses_test {

using anthropic_test::CannedReply;
using anthropic_test::ReceivedRequest;
using provider_test::collect;
using provider_test::Collected;
using provider_test::FakeAuthStorage;
using provider_test::kindName;

inline std::string readFixture(const std::string& name) {
  std::ifstream file(fixturesDirectory() + "/agent/provider/responses/" + name, std::ios::binary);
  if (!file) throw std::runtime_error("missing fixture " + name);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

/// A local server that speaks the Responses streaming protocol from canned replies at
/// `path`: the n-th POST gets the n-th reply (the last one again when they run out), and
/// every request is recorded.
class ResponsesServer {
 public:
  explicit ResponsesServer(std::vector<CannedReply> replies,
                           const std::string& path = "/v1/responses")
      : replies_(std::move(replies)) {
    server_.server().Post(
        path, [this](const httplib::Request& request, httplib::Response& response) {
          CannedReply reply;
          {
            std::scoped_lock lock(mutex_);
            received_.push_back({request.method, request.path, request.headers, request.body});
            reply = replies_.at(std::min(received_.size(), replies_.size()) - 1);
          }
          response.status = reply.status;
          for (const auto& [name, value] : reply.headers) response.set_header(name, value);
          response.set_content(reply.body, reply.contentType);
        });
  }

  /// The base URL a model names to reach "/v1/responses" (with trailing slashes to trim).
  [[nodiscard]] std::string baseUrl() const { return server_.url("/v1///"); }
  [[nodiscard]] std::string url(const std::string& path) const { return server_.url(path); }
  [[nodiscard]] std::vector<ReceivedRequest> received() {
    std::scoped_lock lock(mutex_);
    return received_;
  }
  platform::http_test::LocalHttpServer& http() { return server_; }

 private:
  std::mutex mutex_;
  std::vector<CannedReply> replies_;
  std::vector<ReceivedRequest> received_;
  platform::http_test::LocalHttpServer server_;
};

/// A model of the direct OpenAI route at `baseUrl`, priced per million tokens.
inline Model testModel(const std::string& baseUrl) {
  Model model;
  model.id = "gpt-test";
  model.api = "openai-responses";
  model.provider = "openai";
  model.baseUrl = baseUrl;
  model.reasoning = true;
  model.cost = Model::Cost{2.0, 8.0, 0.5, 0.0};
  return model;
}

}  // namespace brivel::agent::responses_test
