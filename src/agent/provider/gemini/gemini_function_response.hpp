#pragma once

#include <string>

#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The answer to a Gemini function call, sent back as one part of a user turn. A plain value.
struct GeminiFunctionResponse {
  std::string name;
  /// The service expects an object here: the request builder sends {"output": ...} or
  /// {"error": ...}.
  JSONValue response;
};

/// Writes "name" and "response", both always.
void to_json(Json& json, const GeminiFunctionResponse& response);
/// "name" is a required string; a missing or null "response" reads as null.
void from_json(const Json& json, GeminiFunctionResponse& response);

}  // namespace brivel::agent
