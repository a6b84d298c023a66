#pragma once

#include <cstdint>
#include <optional>

#include "chat/model/chat_hasher.hpp"

namespace brivel::chat {

/// The latest progress a running tool reported: units done and, when it said, units in all.
struct ChatToolProgress {
  int64_t completed = 0;
  std::optional<int64_t> total;

  bool operator==(const ChatToolProgress&) const = default;
};

}  // namespace brivel::chat

template <>
struct std::hash<brivel::chat::ChatToolProgress> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatToolProgress& progress) const {
    return brivel::chat::ChatHasher().combine(progress.completed).combine(progress.total).finish();
  }
};
