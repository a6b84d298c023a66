#pragma once

#include <cstdint>
#include <vector>

#include "chat/rows/chat_view_update.hpp"

namespace brivel::chat {

/// One numbered step of the render engine: the view updates of its change sets, in order, never
/// empty. Generations count from 1 per engine and rise by one per frame (wrapping at 2^64);
/// every frame is a delta against the one before, so the view must apply each in order.
struct ChatFrame {
  uint64_t generation = 0;
  std::vector<ChatViewUpdate> updates;
  /// Whether rows above the first one are still to be laid out and sent in later frames, so
  /// that the top of the rows held is not yet the top of the transcript.
  bool hasRowsAbove = false;
};

}  // namespace brivel::chat
