#pragma once

// A Messages server on 127.0.0.1 that answers its n-th request with the n-th scripted reply: a
// message of text blocks, each streamed in a few deltas, ending the turn. For benchmarks that
// have the app's engine write a session as it writes one for a person, whatever the texts'
// size.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "messages_stream_events.hpp"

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
  static constexpr std::size_t kDeltasPerBlock = 64;

  static std::string streamOf(const Reply& blocks) {
    std::string body = messageStart();
    for (std::size_t index = 0; index < blocks.size(); ++index) {
      body += textBlock(index, blocks[index], kDeltasPerBlock);
    }
    return body + messageEnd("end_turn");
  }

  const std::vector<Reply> replies_;
  std::mutex mutex_;
  std::size_t served_ = 0;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace brivel::bench
