/*
 * Converts a context entry to and from flat JSON, adding its content blocks to the common entry
 * fields.
 */
#include "agent/session/context_entry.hpp"

#include "agent/session/session_entry_fields.hpp"

namespace brivel::agent {

void to_json(Json& json, const ContextEntry& entry) {
  if (!json.is_object()) json = Json::object();
  session_entry_fields::write(json, entry);
  platform::set(json, "content", entry.content);
}

void from_json(const Json& json, ContextEntry& entry) {
  session_entry_fields::read(json, entry);
  // An empty array is accepted; a missing key is not.
  entry.content = platform::required<std::vector<ContentBlock>>(json, "content");
}

}  // namespace brivel::agent
