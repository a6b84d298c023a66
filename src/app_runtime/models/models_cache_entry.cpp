/*
 * Writes and reads one cached model record as a JSON object. Both directions use the same
 * snake_case keys, and the quick decoder carries its own copy of these names, so a renamed or
 * added key has to change in both places.
 */
#include "app_runtime/models/models_cache_entry.hpp"

#include "platform/json_coding.hpp"

namespace brivel::runtime {

void to_json(Json& json, const ModelsCacheEntry& entry) {
  json = Json::object();
  platform::set(json, "id", entry.id);
  platform::set(json, "provider", entry.provider);
  platform::set(json, "name", entry.name);
  platform::set(json, "type", entry.type);
  platform::set(json, "context_window", entry.contextWindow);
  platform::set(json, "max_output_tokens", entry.maxOutputTokens);
  platform::set(json, "reasoning", entry.reasoning);
  platform::set(json, "input", entry.input);
  // Release and pricing may be absent from a record, so they go through the optional helpers in
  // both directions.
  platform::setIfPresent(json, "released", entry.released);
  platform::set(json, "cli_routes", entry.cliRoutes);
  platform::setIfPresent(json, "pricing", entry.pricing);
}

// Fields are assigned one after another, so a failure partway leaves the earlier ones already
// overwritten in the target.
void from_json(const Json& json, ModelsCacheEntry& entry) {
  platform::requireObject(json);
  entry.id = platform::required<std::string>(json, "id");
  entry.provider = platform::required<std::string>(json, "provider");
  entry.name = platform::required<std::string>(json, "name");
  entry.type = platform::required<std::string>(json, "type");
  entry.contextWindow = platform::required<int64_t>(json, "context_window");
  entry.maxOutputTokens = platform::required<int64_t>(json, "max_output_tokens");
  // Element conversion is left to the JSON library, which calls the level type's own decoding for
  // each item; the pricing below nests in the same way.
  entry.reasoning = platform::required<std::vector<agent::ReasoningLevel>>(json, "reasoning");
  entry.input = platform::required<std::vector<std::string>>(json, "input");
  entry.released = platform::optional<int64_t>(json, "released");
  entry.cliRoutes = platform::required<std::vector<std::string>>(json, "cli_routes");
  entry.pricing = platform::optional<ModelPricing>(json, "pricing");
}

}  // namespace brivel::runtime
