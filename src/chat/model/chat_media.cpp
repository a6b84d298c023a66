#include "chat/model/chat_media.hpp"

#include <string_view>

#include "chat/model/chat_hasher.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::chat {
namespace {

std::optional<std::string> trimmedText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto trimmed = platform::trimWhitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::optional<std::string> ChatMedia::captionText() const {
  if (auto text = trimmedText(caption)) return text;
  return trimmedText(filename);
}

}  // namespace brivel::chat

std::size_t std::hash<brivel::chat::ChatMedia>::operator()(
    const brivel::chat::ChatMedia& value) const {
  return brivel::chat::ChatHasher()
      .combine(value.kind)
      .combine(value.state)
      .combine(value.intrinsicSize)
      .combine(value.filename)
      .combine(value.mediaType)
      .combine(value.caption)
      .finish();
}
