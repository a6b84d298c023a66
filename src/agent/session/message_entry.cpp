/*
 * Stores a message entry as the shared entry fields plus the whole message nested under "message".
 */
#include "agent/session/message_entry.hpp"

#include "agent/session/session_entry_fields.hpp"

namespace brivel::agent {

void to_json(Json& json, const MessageEntry& entry) {
  // An object passed in keeps the members it already holds.
  if (!json.is_object()) json = Json::object();
  session_entry_fields::write(json, entry);
  platform::set(json, "message", entry.message);
}

void from_json(const Json& json, MessageEntry& entry) {
  session_entry_fields::read(json, entry);
  entry.message = platform::required<AgentMessage>(json, "message");
}

}  // namespace brivel::agent
