/*
 * Converts a custom message to and from flat JSON, putting its type, content blocks, display flag
 * and optional details beside the common entry fields.
 */
#include "agent/session/custom_message_entry.hpp"

#include "agent/session/session_entry_fields.hpp"

namespace brivel::agent {

void to_json(Json& json, const CustomMessageEntry& entry) {
  if (!json.is_object()) json = Json::object();
  session_entry_fields::write(json, entry);
  platform::set(json, "customType", entry.customType);
  platform::set(json, "content", entry.content);
  platform::set(json, "display", entry.display);
  platform::setIfPresent(json, "details", entry.details);
}

void from_json(const Json& json, CustomMessageEntry& entry) {
  session_entry_fields::read(json, entry);
  entry.customType = platform::required<std::string>(json, "customType");
  entry.content = platform::required<std::vector<ContentBlock>>(json, "content");
  // Required, so the struct's own default never stands in for a missing flag.
  entry.display = platform::required<bool>(json, "display");
  entry.details = platform::optional<JSONValue>(json, "details");
}

}  // namespace brivel::agent
