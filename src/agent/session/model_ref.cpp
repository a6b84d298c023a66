/*
 * Converts a provider and model pair to and from a JSON object of its own.
 */
#include "agent/session/model_ref.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const ModelRef& model) {
  // Whatever `json` held before is dropped, so nothing can be merged in beforehand.
  json = Json::object();
  platform::set(json, "provider", model.provider);
  platform::set(json, "modelId", model.modelId);
}

void from_json(const Json& json, ModelRef& model) {
  platform::requireObject(json);
  model.provider = platform::required<std::string>(json, "provider");
  model.modelId = platform::required<std::string>(json, "modelId");
}

}  // namespace brivel::agent
