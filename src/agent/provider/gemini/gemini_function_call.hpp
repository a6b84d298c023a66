#pragma once

#include <string>

#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A function call of a Gemini model, as one part of a conversation turn carries it. A plain
/// value.
struct GeminiFunctionCall {
  std::string name;
  /// The call's arguments; null when the service sent none.
  JSONValue args;
};

/// Writes "name" and "args", both always ("args" null included).
void to_json(Json& json, const GeminiFunctionCall& call);
/// "name" is a required string; a missing or null "args" reads as null.
void from_json(const Json& json, GeminiFunctionCall& call);

}  // namespace brivel::agent
