#pragma once

#include "chat/model/chat_hasher.hpp"

namespace brivel::chat {

/// The natural display size of a medium, in points, as a driver reported it.
struct ChatMediaIntrinsicSize {
  double width = 0;
  double height = 0;

  bool operator==(const ChatMediaIntrinsicSize&) const = default;
};

}  // namespace brivel::chat

template <>
struct std::hash<brivel::chat::ChatMediaIntrinsicSize> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatMediaIntrinsicSize& size) const {
    return brivel::chat::ChatHasher().combine(size.width).combine(size.height).finish();
  }
};
