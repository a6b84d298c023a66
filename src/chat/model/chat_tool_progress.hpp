#pragma once

#include <cstdint>
#include <optional>

namespace brivel::chat {

/// The latest progress a running tool reported: units done and, when it said, units in all.
struct ChatToolProgress {
  int64_t completed = 0;
  std::optional<int64_t> total;

  bool operator==(const ChatToolProgress&) const = default;
};

}  // namespace brivel::chat
