/*
 * Converts a caller-defined entry to and from flat JSON, with the common fields left to the shared
 * helpers.
 */
#include "agent/session/custom_entry.hpp"

#include "agent/session/session_entry_fields.hpp"

namespace brivel::agent {

void to_json(Json& json, const CustomEntry& entry) {
  // Only a non-object is replaced, so keys set beforehand remain.
  if (!json.is_object()) json = Json::object();
  session_entry_fields::write(json, entry);
  platform::set(json, "customType", entry.customType);
  platform::setIfPresent(json, "data", entry.data);
}

void from_json(const Json& json, CustomEntry& entry) {
  session_entry_fields::read(json, entry);
  entry.customType = platform::required<std::string>(json, "customType");
  entry.data = platform::optional<JSONValue>(json, "data");
}

}  // namespace brivel::agent
