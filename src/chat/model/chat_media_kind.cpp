/*
 * Converts media kinds to and from text, and carries that text through JSON. Parsing compares
 * against toString, so both directions share one spelling.
 */
#include "chat/model/chat_media_kind.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::chat {

std::string_view toString(ChatMediaKind kind) {
  switch (kind) {
    case ChatMediaKind::image:
      return "image";
    case ChatMediaKind::file:
      return "file";
    case ChatMediaKind::audio:
      return "audio";
    case ChatMediaKind::video:
      return "video";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "image";
}

std::optional<ChatMediaKind> chatMediaKindFromString(std::string_view text) {
  // A new kind must join this list too, or its text would be written but not read back.
  for (auto kind : {ChatMediaKind::image, ChatMediaKind::file, ChatMediaKind::audio,
                    ChatMediaKind::video}) {
    if (toString(kind) == text) return kind;
  }
  return std::nullopt;
}

void to_json(Json& json, ChatMediaKind kind) { json = std::string(toString(kind)); }

void from_json(const Json& json, ChatMediaKind& kind) {
  const auto text = platform::decodeString(json);
  const auto parsed = chatMediaKindFromString(text);
  if (!parsed) platform::throwUnknownCase("ChatMediaKind", text);
  kind = *parsed;
}

}  // namespace brivel::chat
