/*
 * Codes a range as a JSON object with two required bounds, written and read as they stand.
 */
#include "agent/io/events/event_range.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const EventRange& value) {
  json = Json::object();
  platform::set(json, "from", value.from);
  platform::set(json, "to", value.to);
}

void from_json(const Json& json, EventRange& value) {
  platform::requireObject(json);
  // Both bounds change together or, if either read throws, not at all.
  value = EventRange{
      .from = platform::required<AgentEventID>(json, "from"),
      .to = platform::required<AgentEventID>(json, "to"),
  };
}

}  // namespace brivel::agent
