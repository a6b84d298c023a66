#include "chat/model/chat_media.hpp"

#include <algorithm>
#include <string_view>

#include <utf8proc.h>

#include "chat/model/chat_hasher.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::chat {
namespace {

// Whether any scalar of `text` draws other than white space: line breaks, zero-width characters
// and direction controls take no room, so a text of nothing else shows nothing at all. An
// invalid byte draws its replacement character.
bool drawsAnythingButSpace(std::string_view text) {
  while (!text.empty()) {
    utf8proc_int32_t codePoint = 0;
    const auto length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                         static_cast<utf8proc_ssize_t>(std::min<std::size_t>(text.size(), 4)),
                         &codePoint);
    if (length <= 0) return true;
    const auto scalar = text.substr(0, static_cast<std::size_t>(length));
    text.remove_prefix(scalar.size());
    if (!platform::trimWhitespace(scalar).empty() && !platform::drawsNothing(scalar)) return true;
  }
  return false;
}

std::optional<std::string> trimmedText(const std::optional<std::string>& text) {
  if (!text || !drawsAnythingButSpace(*text)) return std::nullopt;
  return std::string(platform::trimWhitespace(*text));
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
