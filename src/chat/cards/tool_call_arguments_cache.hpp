#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include "chat/cards/tool_call_arguments.hpp"
#include "chat/model/chat_activity_id.hpp"
#include "chat/model/chat_tool_activity.hpp"
#include "chat/model/shared_text.hpp"

namespace brivel::chat {

/// The arguments each tool card read last, so that a card measured again (at another width, as
/// it comes near the viewport again, at each fragment of its output) reads them only when they
/// changed: arguments of megabytes take tens of milliseconds to parse. Kept per card, most
/// recently used first, up to a number of cards and of written bytes. Confined to the render
/// engine's thread; no lock.
class ToolCallArgumentsCache {
 public:
  /// More cards than a few screens show at once.
  static constexpr std::size_t kCapacity = 256;
  /// The written contents the entries hold past the newest one; the measured cards on screen
  /// share them, so this bounds only what is kept for cards that have gone far off.
  static constexpr std::size_t kMaxWrittenBytes = 64 * 1024 * 1024;

  /// What `activity`'s arguments give, read now unless its card read the same name and
  /// arguments before.
  [[nodiscard]] std::shared_ptr<const ToolCallArguments> read(const ChatToolActivity& activity);

 private:
  struct Entry {
    ChatActivityID id;
    std::string name;
    SharedText source;
    std::shared_ptr<const ToolCallArguments> reading;
  };

  /// Drops the least recently used entries past the bounds, never the first.
  void trim();

  std::list<Entry> entries_;  // most recently used first
  std::size_t writtenBytes_ = 0;
};

}  // namespace brivel::chat
