/*
 * Writes an identifier's text into a fresh JSON object, dropping whatever the target held, and
 * reads it back.
 */
#include "chat/model/chat_identifier.hpp"

#include "platform/json_coding.hpp"

namespace brivel::chat {

void encodeChatIdentifier(Json& json, const std::string& raw) {
  json = Json::object();
  platform::set(json, "raw", raw);
}

std::string decodeChatIdentifier(const Json& json) {
  platform::requireObject(json);
  return platform::required<std::string>(json, "raw");
}

}  // namespace brivel::chat
