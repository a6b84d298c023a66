#pragma once

#include <memory>

#include "chat/markdown/chat_row_flags.hpp"
#include "chat/rows/chat_row_id.hpp"
#include "chat/rows/row_content.hpp"

namespace brivel::chat {

/// One row as the view receives it: identity, measured content, height in points and flags.
/// Made once per measure on the engine's thread and shared read-only from then on, so a list of
/// rows holds references, not copies. No equality of its own.
struct ChatRowSnapshot {
  ChatRowID id;
  RowContent content;
  double heightValue = 0;
  ChatRowFlags flags;
};

using ChatRowSnapshotPtr = std::shared_ptr<const ChatRowSnapshot>;

}  // namespace brivel::chat
