#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/model/chat_hasher.hpp"
#include "chat/text/attributed_string.hpp"
#include "chat/text/text_range.hpp"

namespace brivel::chat {

/// A range of rendered text that acts when clicked. Only `url` entities are made here; the text
/// row view opens a URL only for schemes it allows.
struct TextEntity {
  enum class Kind { url, mention, spoiler, code };

  TextRange range;
  Kind kind = Kind::url;
  /// The URL of a `url` entity, the handle of a `mention`; empty otherwise.
  std::string value;

  [[nodiscard]] TextEntity offset(int delta) const {
    return {{range.location + delta, range.length}, kind, value};
  }
  bool operator==(const TextEntity&) const = default;
};

/// The URL a link destination makes, or nothing when it is not one (empty, or holding spaces,
/// controls or characters a URL never carries unescaped). Relative references are URLs.
[[nodiscard]] std::optional<std::string> linkURL(std::string_view destination);

/// The URLs a link detector finds in plain text: http, https and mailto addresses and bare
/// "www." hosts, with trailing sentence punctuation left out.
[[nodiscard]] std::vector<TextEntity> rawURLEntities(std::u16string_view text);

/// Link runs of a rendered text plus the detected URLs that overlap none of them, sorted by
/// location, the longer first at one location.
[[nodiscard]] std::vector<TextEntity> renderedEntities(const AttributedString& string);

/// The entities of a rendered text, as `renderedEntities` finds them, with every `url` entity
/// underlined: a bare address reads as the link it acts as. Underlining changes no metric, so a
/// layout of the text keeps its size.
[[nodiscard]] std::vector<TextEntity> collectEntities(AttributedString& string);

}  // namespace brivel::chat

/// The range first, then the kind and its value.
template <>
struct std::hash<brivel::chat::TextEntity> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::TextEntity& entity) const {
    return brivel::chat::ChatHasher()
        .combine(entity.range.location)
        .combine(entity.range.length)
        .combine(entity.kind)
        .combine(entity.value)
        .finish();
  }
};
