#pragma once

// A Messages server on 127.0.0.1 that answers its n-th request with the n-th scripted reply: a
// message of text blocks, each streamed in a few deltas, ending the turn. For benchmarks that
// have the app's engine write a session as it writes one for a person, whatever the texts'
// size.

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brivel::bench {

class ScriptedMessagesServer {
 public:
  /// One reply's text blocks, in order.
  using Reply = std::vector<std::string>;

  explicit ScriptedMessagesServer(std::vector<Reply> replies) : replies_(std::move(replies)) {
    server_.Post("/v1/messages", [this](const httplib::Request&, httplib::Response& response) {
      std::size_t number = 0;
      {
        std::scoped_lock lock(mutex_);
        number = served_++;
      }
      if (number >= replies_.size()) {
        response.status = 500;
        return;
      }
      response.set_content(streamOf(replies_[number]), "text/event-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the scripted server could not listen");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ScriptedMessagesServer() {
    server_.stop();
    thread_.join();
  }
  ScriptedMessagesServer(const ScriptedMessagesServer&) = delete;
  ScriptedMessagesServer& operator=(const ScriptedMessagesServer&) = delete;

  [[nodiscard]] std::string baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/v1";
  }

 private:
  // Members in the order the Messages API sends them ("type" first).
  using Json = nlohmann::ordered_json;
  static constexpr std::size_t kDeltasPerBlock = 64;

  static std::string event(const std::string& type, const Json& data) {
    return "event: " + type + "\ndata: " + data.dump() + "\n\n";
  }

  static std::string streamOf(const Reply& blocks) {
    std::string body = event(
        "message_start",
        Json{{"type", "message_start"},
             {"message", Json{{"id", "msg_bench"},
                              {"type", "message"},
                              {"role", "assistant"},
                              {"model", "claude-bench"},
                              {"content", Json::array()},
                              {"usage", Json{{"input_tokens", 100}, {"output_tokens", 1}}}}}});
    for (std::size_t index = 0; index < blocks.size(); ++index) {
      body += event("content_block_start",
                    Json{{"type", "content_block_start"},
                         {"index", index},
                         {"content_block", Json{{"type", "text"}, {"text", ""}}}});
      const auto& text = blocks[index];
      const auto piece =
          std::max<std::size_t>(1, (text.size() + kDeltasPerBlock - 1) / kDeltasPerBlock);
      for (std::size_t start = 0; start < text.size(); start += piece) {
        // Cut between characters, never inside one.
        auto end = std::min(text.size(), start + piece);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        body += event("content_block_delta",
                      Json{{"type", "content_block_delta"},
                           {"index", index},
                           {"delta", Json{{"type", "text_delta"},
                                          {"text", text.substr(start, end - start)}}}});
        start = end - piece;
      }
      body += event("content_block_stop", Json{{"type", "content_block_stop"}, {"index", index}});
    }
    return body +
           event("message_delta", Json{{"type", "message_delta"},
                                       {"delta", Json{{"stop_reason", "end_turn"}}},
                                       {"usage", Json{{"output_tokens", 20}}}}) +
           event("message_stop", Json{{"type", "message_stop"}});
  }

  const std::vector<Reply> replies_;
  std::mutex mutex_;
  std::size_t served_ = 0;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace brivel::bench
