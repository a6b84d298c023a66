/*
 * Writes the reasoning settings of a request as JSON, turning each enumerator into its wire text
 * through a switch.
 */
#include "agent/provider/responses/reasoning_config.hpp"

#include <cassert>

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(ResponsesReasoningEffort effort) {
  switch (effort) {
    case ResponsesReasoningEffort::none:
      return "none";
    case ResponsesReasoningEffort::low:
      return "low";
    case ResponsesReasoningEffort::medium:
      return "medium";
    case ResponsesReasoningEffort::high:
      return "high";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer. With NDEBUG
  // the assert vanishes and the fallback text is returned.
  assert(false && "unhandled ResponsesReasoningEffort");
  return "none";
}

std::string_view toString(ReasoningSummary summary) {
  switch (summary) {
    case ReasoningSummary::automatic:
      return "auto";
    case ReasoningSummary::concise:
      return "concise";
    case ReasoningSummary::detailed:
      return "detailed";
  }
  assert(false && "unhandled ReasoningSummary");
  return "auto";
}

void to_json(Json& json, const ReasoningConfig& config) {
  // Set explicitly, because a config with neither member would otherwise not be written as {}.
  json = Json::object();
  if (config.effort) json["effort"] = toString(*config.effort);
  if (config.summary) json["summary"] = toString(*config.summary);
}

}  // namespace brivel::agent
