/*
 * Reads and writes a reasoning level change, adding the level to the shared entry fields.
 */
#include "agent/session/reasoning_level_change_entry.hpp"

#include "agent/session/session_entry_fields.hpp"

namespace brivel::agent {

void to_json(Json& json, const ReasoningLevelChangeEntry& entry) {
  if (!json.is_object()) json = Json::object();
  session_entry_fields::write(json, entry);
  platform::set(json, "reasoningLevel", entry.reasoningLevel);
}

void from_json(const Json& json, ReasoningLevelChangeEntry& entry) {
  session_entry_fields::read(json, entry);
  // The shared fields are set by now, so an unknown level leaves the entry half filled.
  entry.reasoningLevel = platform::required<ReasoningLevel>(json, "reasoningLevel");
}

}  // namespace brivel::agent
