#pragma once

#include <optional>

#include "chat/cards/tool_presentation.hpp"
#include "chat/model/chat_tool_activity.hpp"
#include "chat/model/shared_text.hpp"

namespace brivel::chat {

/// What a tool card takes from its call's JSON arguments: the header's verb and target and, for
/// a write, the content it wrote. Arguments can be megabytes, so they are read once into this
/// value (see ToolCallArgumentsCache) rather than at each measure. A plain value; any thread.
struct ToolCallArguments {
  ToolPresentation presentation;
  /// A write call's "content" string; absent for any other tool, and for arguments that are
  /// not (yet) a JSON object with a string there.
  std::optional<SharedText> written;

  /// Reads `activity`'s name and arguments, parsing the arguments once.
  [[nodiscard]] static ToolCallArguments read(const ChatToolActivity& activity);
};

}  // namespace brivel::chat
