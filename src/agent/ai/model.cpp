/*
 * Compares models and converts them and their prices to and from JSON. Writing and reading mirror
 * each other: each key written is read back under the same name, and the nested cost goes through
 * its own pair of functions. Equality, writing and reading each list the fields by hand, so a new
 * field has to be added to all three.
 */
#include "agent/ai/model.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

// Cost compares its doubles member by member, so a NaN price makes a model unequal even to itself.
bool operator==(const Model& left, const Model& right) {
  using platform::textEquals;
  return textEquals(left.id, right.id) &&
         textEquals(left.name, right.name) &&
         textEquals(left.api, right.api) &&
         textEquals(left.provider, right.provider) &&
         textEquals(left.baseUrl, right.baseUrl) &&
         left.reasoning == right.reasoning && textEquals(left.input, right.input) &&
         left.contextWindow == right.contextWindow && left.maxTokens == right.maxTokens &&
         left.cost == right.cost && textEquals(left.headers, right.headers) &&
         textEquals(left.promptCaching, right.promptCaching) &&
         left.costReportedByServer == right.costReportedByServer;
}

// Zero prices are written too, because reading a cost asks for all four keys.
void to_json(Json& json, const Model::Cost& cost) {
  json = Json::object();
  platform::set(json, "input", cost.input);
  platform::set(json, "output", cost.output);
  platform::set(json, "cacheRead", cost.cacheRead);
  platform::set(json, "cacheWrite", cost.cacheWrite);
}

void from_json(const Json& json, Model::Cost& cost) {
  platform::requireObject(json);
  cost.input = platform::required<double>(json, "input");
  cost.output = platform::required<double>(json, "output");
  cost.cacheRead = platform::required<double>(json, "cacheRead");
  cost.cacheWrite = platform::required<double>(json, "cacheWrite");
}

void to_json(Json& json, const Model& model) {
  json = Json::object();
  platform::set(json, "id", model.id);
  platform::set(json, "name", model.name);
  platform::set(json, "api", model.api);
  platform::set(json, "provider", model.provider);
  platform::set(json, "baseUrl", model.baseUrl);
  platform::set(json, "reasoning", model.reasoning);
  platform::set(json, "input", model.input);
  platform::set(json, "contextWindow", model.contextWindow);
  platform::set(json, "maxTokens", model.maxTokens);
  platform::set(json, "cost", model.cost);
  // These two keys are left out when they have no value, matching the optional reads in from_json.
  // The others are written even at their defaults, since reading requires them.
  platform::setIfPresent(json, "headers", model.headers);
  platform::setIfPresent(json, "promptCaching", model.promptCaching);
  platform::set(json, "costReportedByServer", model.costReportedByServer);
}

// Assigns straight into `model`, so a read that throws partway leaves the earlier fields changed:
// if "cost" is refused, `id` through `maxTokens` are already new and the rest are still old.
void from_json(const Json& json, Model& model) {
  platform::requireObject(json);
  model.id = platform::required<std::string>(json, "id");
  model.name = platform::required<std::string>(json, "name");
  model.api = platform::required<std::string>(json, "api");
  model.provider = platform::required<std::string>(json, "provider");
  model.baseUrl = platform::required<std::string>(json, "baseUrl");
  model.reasoning = platform::required<bool>(json, "reasoning");
  model.input = platform::required<std::vector<std::string>>(json, "input");
  model.contextWindow = platform::required<int64_t>(json, "contextWindow");
  model.maxTokens = platform::required<int64_t>(json, "maxTokens");
  model.cost = platform::required<Model::Cost>(json, "cost");
  model.headers = platform::optional<std::map<std::string, std::string>>(json, "headers");
  model.promptCaching = platform::optional<std::string>(json, "promptCaching");
  model.costReportedByServer = platform::required<bool>(json, "costReportedByServer");
}

}  // namespace brivel::agent
