/*
 * Writes the text options as a JSON object, leaving out an unset verbosity.
 */
#include "agent/provider/responses/text_config.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const TextConfig& config) {
  json = Json::object();
  platform::setIfPresent(json, "verbosity", config.verbosity);
}

}  // namespace brivel::agent
