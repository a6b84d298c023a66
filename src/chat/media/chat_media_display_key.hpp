#pragma once

#include <cstddef>
#include <functional>

#include "chat/media/chat_media_display_request.hpp"
#include "chat/model/chat_media_kind.hpp"
#include "chat/model/chat_media_resource.hpp"

namespace brivel::chat {

/// What a display image is decoded from and for: the part's kind, its resource (shared, never
/// copied; compared by value) and the request.
struct ChatMediaDisplayKey {
  ChatMediaKind kind = ChatMediaKind::image;
  ChatMediaResource resource;
  ChatMediaDisplayRequest request;

  bool operator==(const ChatMediaDisplayKey&) const = default;
};

}  // namespace brivel::chat

template <>
struct std::hash<brivel::chat::ChatMediaDisplayKey> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatMediaDisplayKey& key) const {
    auto seed = std::hash<brivel::chat::ChatMediaResource>{}(key.resource);
    const auto mix = [&seed](std::size_t value) {
      seed ^= value + 0x9e3779b9 + (seed << 6) + (seed >> 2);
    };
    mix(static_cast<std::size_t>(key.kind));
    mix(std::hash<int64_t>{}(key.request.maxPixelSize));
    return seed;
  }
};
