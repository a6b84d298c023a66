#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/ai/assistant_message_event.hpp"
#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/ai/stream_fn.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/http_request.hpp"
#include "platform/http/http_response_handler.hpp"
#include "platform/http/http_response_head.hpp"
#include "support/answer_bound.hpp"

namespace brivel::agent::provider_test {

/// A credential store with fixed keys.
class FakeAuthStorage final : public AuthStorageProtocol {
 public:
  explicit FakeAuthStorage(std::map<std::string, std::string> keys = {}) : keys_(std::move(keys)) {}

  std::optional<std::string> getApiKey(const std::string& provider) override {
    std::scoped_lock lock(mutex_);
    const auto found = keys_.find(provider);
    if (found == keys_.end()) return std::nullopt;
    return found->second;
  }
  void setRuntimeApiKey(std::string key, const std::string& provider) override {
    std::scoped_lock lock(mutex_);
    keys_[provider] = std::move(key);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> keys_;
};

/// Records the requests it is asked to send and answers each with one canned 200 reply.
class RecordingHttpClient final : public platform::HttpClient {
 public:
  explicit RecordingHttpClient(std::string reply) : reply_(std::move(reply)) {}
  platform::HttpResponseHead send(const platform::HttpRequest& request,
                                  const platform::HttpResponseHandler& handler,
                                  platform::CancellationSignal&) override {
    {
      std::scoped_lock lock(mutex_);
      requests_.push_back(request);
    }
    const platform::HttpResponseHead head{200, {}};
    handler.onHead(head);
    handler.onChunk(reply_);
    return head;
  }
  std::vector<platform::HttpRequest> requests() {
    std::scoped_lock lock(mutex_);
    return requests_;
  }

 private:
  std::string reply_;
  std::mutex mutex_;
  std::vector<platform::HttpRequest> requests_;
};

/// Sends through `inner` with the connect and idle limits lifted to the answer bound: a local
/// server under load answers late, and only a test of a time limit sets one it expects to run out.
class AnswerBoundHttpClient final : public platform::HttpClient {
 public:
  explicit AnswerBoundHttpClient(std::shared_ptr<platform::HttpClient> inner)
      : inner_(std::move(inner)) {}
  platform::HttpResponseHead send(const platform::HttpRequest& request,
                                  const platform::HttpResponseHandler& handler,
                                  platform::CancellationSignal& signal) override {
    auto patient = request;
    patient.timeouts.connect = test_support::kAnswerBound;
    patient.timeouts.idle = test_support::kAnswerBound;
    return inner_->send(patient, handler, signal);
  }

 private:
  std::shared_ptr<platform::HttpClient> inner_;
};

inline std::string kindName(AssistantMessageEvent::Kind kind) {
  using Kind = AssistantMessageEvent::Kind;
  switch (kind) {
    case Kind::start:
      return "start";
    case Kind::textStart:
      return "textStart";
    case Kind::textDelta:
      return "textDelta";
    case Kind::textEnd:
      return "textEnd";
    case Kind::reasoningStart:
      return "reasoningStart";
    case Kind::reasoningDelta:
      return "reasoningDelta";
    case Kind::reasoningEnd:
      return "reasoningEnd";
    case Kind::toolCallStart:
      return "toolCallStart";
    case Kind::toolCallDelta:
      return "toolCallDelta";
    case Kind::toolCallEnd:
      return "toolCallEnd";
    case Kind::done:
      return "done";
    case Kind::error:
      return "error";
  }
  return "?";
}

/// Everything a stream gave: its events, and the error it ended with, if any.
struct Collected {
  std::vector<AssistantMessageEvent> events;
  std::optional<AgentError> error;

  [[nodiscard]] std::vector<std::string> kinds() const {
    std::vector<std::string> names;
    for (const auto& event : events) names.push_back(kindName(event.kind()));
    return names;
  }
};

inline Collected collect(AssistantMessageStream stream) {
  Collected collected;
  try {
    while (auto event = stream.receive()) collected.events.push_back(std::move(*event));
  } catch (const AgentError& error) {
    collected.error = error;
  }
  return collected;
}

/// The content block at `index` when it is of the asked kind; null otherwise.
inline const AssistantContentBlock::Text* textAt(const AssistantMessage& message, std::size_t index) {
  return index < message.content.size()
             ? message.content[index].getIf<AssistantContentBlock::Text>()
             : nullptr;
}

inline const AssistantContentBlock::Reasoning* reasoningAt(const AssistantMessage& message,
                                                    std::size_t index) {
  return index < message.content.size()
             ? message.content[index].getIf<AssistantContentBlock::Reasoning>()
             : nullptr;
}

inline const AgentToolCallBlock* toolCallAt(const AssistantMessage& message, std::size_t index) {
  return index < message.content.size() ? message.content[index].getIf<AgentToolCallBlock>()
                                        : nullptr;
}

}  // namespace brivel::agent::provider_test
