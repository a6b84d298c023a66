/*
 * Reads and writes the one-member "effort" object; reading requires the member, so an empty object
 * is refused instead of taking the default.
 */
#include "agent/provider/anthropic/anthropic_output_config.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const AnthropicOutputConfig& config) {
  json = Json::object();
  platform::set(json, "effort", config.effort);
}

void from_json(const Json& json, AnthropicOutputConfig& config) {
  platform::requireObject(json);
  config.effort = platform::required<AnthropicEffort>(json, "effort");
}

}  // namespace brivel::agent
