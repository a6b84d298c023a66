#pragma once

#include <string>

#include "agent/ai/model.hpp"
#include "agent/provider/responses/openai_responses_request.hpp"
#include "agent/provider/responses/responses_endpoint_config.hpp"

namespace brivel::agent {

/// One Responses call as a provider resolved it, ready to be sent: the body, the model (its
/// id labels the message and its prices price the usage), the labels of the message, the
/// endpoint and whether the route reports the cost itself. A plain value handed to the call's
/// producer thread. Holds a credential: never log it.
struct ResponsesCall {
  OpenAIResponsesRequest request;
  Model model;
  std::string apiId;
  std::string providerId;
  ResponsesEndpointConfig endpoint;
  bool costReportedByServer = false;
};

}  // namespace brivel::agent
