/*
 * Maps the reasoning setting to and from an object whose "type" member holds the name.
 */
#include "agent/provider/anthropic/anthropic_reasoning_config.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, AnthropicReasoningConfig config) {
  json = Json::object();
  // With no default case, a compiler that warns about unhandled enumerators points here when one
  // is added; from_json needs the matching name too.
  switch (config) {
    case AnthropicReasoningConfig::adaptive:
      json["type"] = "adaptive";
      return;
    case AnthropicReasoningConfig::disabled:
      json["type"] = "disabled";
      return;
  }
}

void from_json(const Json& json, AnthropicReasoningConfig& config) {
  platform::requireObject(json);
  const auto type = platform::required<std::string>(json, "type");
  if (type == "adaptive") {
    config = AnthropicReasoningConfig::adaptive;
    return;
  }
  if (type == "disabled") {
    config = AnthropicReasoningConfig::disabled;
    return;
  }
  // The target is still unchanged when this throws.
  throw platform::JsonDecodingError::dataCorrupted("Unknown AnthropicReasoningConfig type: " + type)
      .within("type");
}

}  // namespace brivel::agent
