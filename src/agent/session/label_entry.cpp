/*
 * Turns a label entry into its JSON object and back, with session_entry_fields handling the
 * members it shares with other entries.
 */
#include "agent/session/label_entry.hpp"

#include "agent/session/session_entry_fields.hpp"

namespace brivel::agent {

void to_json(Json& json, const LabelEntry& entry) {
  if (!json.is_object()) json = Json::object();
  session_entry_fields::write(json, entry);
  platform::set(json, "targetId", entry.targetId);
  // An empty label is still written, as "", since only an absent one is left out.
  platform::setIfPresent(json, "label", entry.label);
}

void from_json(const Json& json, LabelEntry& entry) {
  session_entry_fields::read(json, entry);
  entry.targetId = platform::required<std::string>(json, "targetId");
  entry.label = platform::optional<std::string>(json, "label");
}

}  // namespace brivel::agent
