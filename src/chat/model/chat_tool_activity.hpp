#pragma once

#include <optional>
#include <string>

#include "chat/model/chat_activity_id.hpp"
#include "chat/model/chat_hasher.hpp"
#include "chat/model/chat_tool_output.hpp"
#include "chat/model/chat_tool_progress.hpp"
#include "chat/model/chat_tool_state.hpp"
#include "chat/model/shared_text.hpp"

namespace brivel::chat {

/// One tool call as the transcript shows it. A plain value; every field takes part in
/// equality, the streamed output included.
struct ChatToolActivity {
  ChatActivityID id;
  /// "?" until a name arrives; the completed call's name replaces the first one.
  std::string name = "?";
  /// The argument fragments joined as they stream (usually incomplete JSON), then the whole
  /// arguments as compact JSON once the call is complete. Shared by the activity's copies, as
  /// the result is: the rows of a streaming reply are built again at each delta, and a
  /// finished call's texts can be megabytes.
  SharedText arguments;
  /// Absent while the call runs; after a success the joined text of the result (absent when
  /// that is empty), after a failure its display text.
  std::optional<SharedText> result;
  /// What the running tool streamed, every fragment appended in arrival order; shared by the
  /// activity's copies and bounded to its newest part.
  ChatToolOutput liveOutput;
  /// The latest status the tool reported, trimmed; absent when none or blank.
  std::optional<std::string> statusText;
  std::optional<ChatToolProgress> progress;
  ChatToolState state = ChatToolState::running();

  bool operator==(const ChatToolActivity&) const = default;
};

}  // namespace brivel::chat

/// Every field, the streamed output included, as equality compares them.
template <>
struct std::hash<brivel::chat::ChatToolActivity> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatToolActivity& activity) const {
    return brivel::chat::ChatHasher()
        .combine(activity.id)
        .combine(activity.name)
        .combine(activity.arguments)
        .combine(activity.result)
        .combine(activity.liveOutput.view())
        .combine(activity.statusText)
        .combine(activity.progress)
        .combine(activity.state)
        .finish();
  }
};
