/*
 * Maps token usage and its cost to and from JSON, with the cost as a nested object handled by its
 * own pair of functions. All members are required on reading, so a record that lacks one is
 * refused and not filled with zeros.
 */
#include "agent/messages/usage.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

using platform::required;
using platform::set;

void to_json(Json& json, const Usage::Cost& cost) {
  json = Json::object();
  set(json, "input", cost.input);
  set(json, "output", cost.output);
  set(json, "cacheRead", cost.cacheRead);
  set(json, "cacheWrite", cost.cacheWrite);
  set(json, "total", cost.total);
}

void from_json(const Json& json, Usage::Cost& cost) {
  platform::requireObject(json);
  cost.input = required<double>(json, "input");
  cost.output = required<double>(json, "output");
  cost.cacheRead = required<double>(json, "cacheRead");
  cost.cacheWrite = required<double>(json, "cacheWrite");
  // The total is taken as stored and is not compared with the sum of the four parts.
  cost.total = required<double>(json, "total");
}

void to_json(Json& json, const Usage& usage) {
  json = Json::object();
  set(json, "input", usage.input);
  set(json, "output", usage.output);
  set(json, "cacheRead", usage.cacheRead);
  set(json, "cacheWrite", usage.cacheWrite);
  set(json, "totalTokens", usage.totalTokens);
  set(json, "cost", usage.cost);
}

void from_json(const Json& json, Usage& usage) {
  platform::requireObject(json);
  // Token counts are read as 64-bit integers, while the costs above are doubles.
  usage.input = required<int64_t>(json, "input");
  usage.output = required<int64_t>(json, "output");
  usage.cacheRead = required<int64_t>(json, "cacheRead");
  usage.cacheWrite = required<int64_t>(json, "cacheWrite");
  usage.totalTokens = required<int64_t>(json, "totalTokens");
  // Decodes through the Usage::Cost overload above, so a cost object missing any of its five
  // members makes the whole usage fail.
  usage.cost = required<Usage::Cost>(json, "cost");
}

}  // namespace brivel::agent
