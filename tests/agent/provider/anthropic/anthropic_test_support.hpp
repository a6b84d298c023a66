#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "agent/provider/anthropic/anthropic_provider.hpp"
#include "agent/ai/assistant_message_event.hpp"
#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/provider_test_support.hpp"
#include "agent/ai/stream_fn.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/http/local_http_server.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent::anthropic_test {

inline std::string readFixture(const std::string& name) {
  std::ifstream file(fixturesDirectory() + "/agent/anthropic/" + name, std::ios::binary);
  if (!file) throw std::runtime_error("missing fixture " + name);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

using provider_test::FakeAuthStorage;

/// A request as the local Messages server received it.
struct ReceivedRequest {
  std::string method;
  std::string path;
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

/// One reply of the local Messages server.
struct CannedReply {
  int status = 200;
  std::string body;
  std::string contentType = "text/event-stream";
  std::vector<std::pair<std::string, std::string>> headers = {};
  /// The body is sent and then the reply neither ends nor sends more, as a server that went
  /// silent mid-stream, until the server's stalls are released or it goes.
  bool stallsAfterBody = false;
  /// With stallsAfterBody, sent once the stalls are released and then the reply ends as it
  /// should; when empty, the reply breaks off there instead.
  std::string bodyAfterStall = {};
};

/// A local server that speaks the Messages streaming protocol from canned replies: the n-th
/// POST to /v1/messages gets the n-th reply (the last one again when they run out). GET
/// /v1/models lists `modelIds` as the vendor lists a key's models. Every request is recorded.
class MessagesServer {
 public:
  explicit MessagesServer(std::vector<CannedReply> replies,
                          std::vector<std::string> modelIds = {"claude-test-1"})
      : replies_(std::move(replies)) {
    server_.server().Post(
        "/v1/messages", [this](const httplib::Request& request, httplib::Response& response) {
          CannedReply reply;
          {
            std::scoped_lock lock(mutex_);
            received_.push_back({request.method, request.path, request.headers, request.body});
            reply = replies_.at(std::min(++messagesCount_, replies_.size()) - 1);
          }
          receivedChanged_.notify_all();
          response.status = reply.status;
          for (const auto& [name, value] : reply.headers) response.set_header(name, value);
          if (!reply.stallsAfterBody) {
            response.set_content(reply.body, reply.contentType);
            return;
          }
          response.set_chunked_content_provider(
              reply.contentType, [this, body = reply.body, rest = reply.bodyAfterStall](
                                     std::size_t, httplib::DataSink& sink) {
                sink.write(body.data(), body.size());
                server_.stall();
                if (rest.empty()) return false;
                sink.write(rest.data(), rest.size());
                sink.done();
                return true;
              });
        });
    std::string listed;
    for (const auto& id : modelIds) {
      listed += (listed.empty() ? "" : ",") + std::string(R"({"type":"model","id":")") + id + "\"}";
    }
    server_.server().Get(
        "/v1/models", [this, body = R"({"data":[)" + listed + "]}"](
                          const httplib::Request& request, httplib::Response& response) {
          {
            std::scoped_lock lock(mutex_);
            received_.push_back({request.method, request.path, request.headers, request.body});
          }
          receivedChanged_.notify_all();
          response.set_content(body, "application/json");
        });
  }

  /// The base URL a model names to reach this server (with trailing slashes to trim).
  [[nodiscard]] std::string baseUrl() const { return server_.url("/v1//"); }
  [[nodiscard]] std::vector<ReceivedRequest> received() {
    std::scoped_lock lock(mutex_);
    return received_;
  }
  /// Blocks until `count` requests have arrived.
  void waitForRequests(std::size_t count) {
    std::unique_lock lock(mutex_);
    receivedChanged_.wait(lock, [&] { return received_.size() >= count; });
  }
  platform::http_test::LocalHttpServer& http() { return server_; }

 private:
  std::mutex mutex_;
  std::condition_variable receivedChanged_;
  std::vector<CannedReply> replies_;
  std::vector<ReceivedRequest> received_;
  std::size_t messagesCount_ = 0;
  platform::http_test::LocalHttpServer server_;
};

inline Model testModel(const std::string& baseUrl) {
  Model model;
  model.id = "claude-test-1";
  model.api = "anthropic-messages";
  model.provider = "anthropic";
  model.baseUrl = baseUrl;
  model.cost = Model::Cost{3.0, 15.0, 0.3, 3.75};
  return model;
}

using provider_test::collect;
using provider_test::Collected;
using provider_test::kindName;

}  // namespace brivel::agent::anthropic_test
