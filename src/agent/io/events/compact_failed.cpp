/*
 * Codes a failed compaction as a JSON object whose id and error are required and whose range may
 * be left out.
 */
#include "agent/io/events/compact_failed.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const CompactFailed& value) {
  json = Json::object();
  platform::set(json, "id", value.id);
  platform::setIfPresent(json, "range", value.range);
  platform::set(json, "error", value.error);
}

void from_json(const Json& json, CompactFailed& value) {
  platform::requireObject(json);
  // All three fields are replaced together, so an earlier range does not survive a read without
  // one.
  value = CompactFailed{
      .id = platform::required<CompactID>(json, "id"),
      .range = platform::optional<EventRange>(json, "range"),
      .error = platform::required<AgentFailure>(json, "error"),
  };
}

}  // namespace brivel::agent
