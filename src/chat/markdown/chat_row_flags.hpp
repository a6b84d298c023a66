#pragma once

#include <cstdint>

namespace brivel::chat {

/// What a measured row reports about itself to the list.
struct ChatRowFlags {
  static constexpr std::uint8_t anchorable = 1;
  static constexpr std::uint8_t stickyCandidate = 2;
  static constexpr std::uint8_t isStreaming = 4;

  std::uint8_t raw = 0;

  [[nodiscard]] bool contains(std::uint8_t flag) const { return (raw & flag) != 0; }
  bool operator==(const ChatRowFlags&) const = default;
};

}  // namespace brivel::chat
