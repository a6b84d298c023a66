#pragma once

#include <string>
#include <vector>

#include "agent/provider/anthropic/anthropic_messages_request.hpp"
#include "agent/ai/model.hpp"
#include "platform/http/http_header.hpp"

namespace brivel::agent {

/// One Messages call as the provider resolved it, ready to be sent: the request body, the
/// model (its id and prices), the key, where to send it and the extra headers. A plain value
/// handed to the call's producer thread. Holds a credential: never log it.
struct AnthropicCall {
  AnthropicMessagesRequest request;
  Model model;
  /// As the credential store gave it.
  std::string apiKey;
  std::string baseUrl;
  std::string providerId;
  /// The provider's extra headers overlaid by the model's own, in order.
  std::vector<platform::HttpHeader> headers;
};

}  // namespace brivel::agent
