#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/messages/llm_message.hpp"
#include "agent/provider/anthropic/anthropic_messages_request.hpp"
#include "agent/provider/anthropic/anthropic_written_tools.hpp"
#include "agent/provider/anthropic/cache_control.hpp"
#include "platform/http/http_header.hpp"

namespace brivel::agent {

/// One Messages call as the provider resolved it, ready to be sent: the request body, the
/// model (its id and prices), the key, where to send it and the extra headers. A plain value
/// handed to the call's producer thread. Holds a credential: never log it.
struct AnthropicCall {
  /// Every member but the messages, which come from `conversation`, and the tool
  /// definitions, which come from `tools`.
  AnthropicMessagesRequest request;
  /// Shared with the other calls of the same definitions; null when there are none.
  std::shared_ptr<const AnthropicWrittenTools> tools;
  /// The messages of the body, grouped and marked when it is written: the encoder then
  /// reuses what it wrote of the same records for an earlier request.
  std::vector<LLMMessage> conversation;
  /// The mark of the body's cache breakpoint; absent when caching is off.
  std::optional<CacheControl> cacheControl;
  Model model;
  /// As the credential store gave it.
  std::string apiKey;
  std::string baseUrl;
  std::string providerId;
  /// The provider's extra headers overlaid by the model's own, in order.
  std::vector<platform::HttpHeader> headers;
};

}  // namespace brivel::agent
