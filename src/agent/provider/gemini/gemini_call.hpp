#pragma once

#include <string>

#include "agent/provider/gemini/gemini_service.hpp"
#include "agent/ai/model.hpp"
#include "platform/http/http_request.hpp"

namespace brivel::agent {

/// One Gemini call as a provider resolved it, ready to be sent: the HTTP request (credential
/// included), the model (its id and prices) and what its reply is named after. A plain value
/// handed to the call's producer thread. Holds a credential: never log it.
struct GeminiCall {
  GeminiService service = GeminiService::geminiApi;
  Model model;
  /// The model id as sent: without a leading "google/".
  std::string wireModelId;
  std::string providerId;
  platform::HttpRequest request;
  /// The key or token the request carries, kept out of error texts taken from the reply.
  std::string credential;
};

}  // namespace brivel::agent
