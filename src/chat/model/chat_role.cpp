/*
 * Converts chat roles to and from text, and carries that text through JSON. Parsing tries each
 * role against toString, so the spellings live in one place.
 */
#include "chat/model/chat_role.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::chat {

std::string_view toString(ChatRole role) {
  switch (role) {
    case ChatRole::user:
      return "user";
    case ChatRole::assistant:
      return "assistant";
    case ChatRole::system:
      return "system";
    case ChatRole::tool:
      return "tool";
  }
  // Reached only by a value outside the enumerators.
  return "user";
}

std::optional<ChatRole> chatRoleFromString(std::string_view text) {
  // A role left out here could be written but not parsed.
  for (auto role : {ChatRole::user, ChatRole::assistant, ChatRole::system, ChatRole::tool}) {
    if (toString(role) == text) return role;
  }
  return std::nullopt;
}

void to_json(Json& json, ChatRole role) { json = std::string(toString(role)); }

void from_json(const Json& json, ChatRole& role) {
  const auto text = platform::decodeString(json);
  const auto parsed = chatRoleFromString(text);
  if (!parsed) platform::throwUnknownCase("ChatRole", text);
  role = *parsed;
}

}  // namespace brivel::chat
