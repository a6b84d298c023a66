#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "chat/model/chat_branch_fork.hpp"
#include "chat/model/chat_content_id.hpp"
#include "chat/model/chat_entry_id.hpp"
#include "chat/model/chat_media.hpp"
#include "chat/model/chat_role.hpp"
#include "chat/model/chat_terminal_status.hpp"
#include "chat/model/chat_tool_activity.hpp"
#include "chat/model/history_hole_edge.hpp"
#include "chat/model/message_id.hpp"
#include "chat/model/shared_text.hpp"

namespace brivel::chat {

/// One item of the transcript's flat entry list: a visible piece of a message (text,
/// reasoning, medium, tool call, status line) or a structural item (day divider, branch
/// control, history hole, bottom tail). An immutable value; the bytes of texts and media are
/// shared with the timeline it came from, so building the entries of a long reply copies none
/// of its text. Equal entries have equal ids; entries with one id differ when any shown
/// field differs.
class ChatEntry {
 public:
  struct Text {
    MessageID messageID;
    ChatContentID contentID;
    ChatRole role = ChatRole::assistant;
    SharedText text;
    int64_t timestamp = 0;
    bool isStreaming = false;
    bool operator==(const Text&) const = default;
  };
  /// The line under a message that ended abnormally; its content id is made from the
  /// message's id, not a part's.
  struct Status {
    MessageID messageID;
    ChatContentID contentID;
    ChatTerminalStatus kind = ChatTerminalStatus::failed;
    std::string text;
    int64_t timestamp = 0;
    bool operator==(const Status&) const = default;
  };
  struct Reasoning {
    MessageID messageID;
    ChatContentID contentID;
    SharedText text;
    bool redacted = false;
    int64_t timestamp = 0;
    bool isStreaming = false;
    bool operator==(const Reasoning&) const = default;
  };
  struct Media {
    MessageID messageID;
    ChatContentID contentID;
    ChatMedia media;
    bool operator==(const Media&) const = default;
  };
  struct Tool {
    MessageID messageID;
    ChatToolActivity activity;
    bool operator==(const Tool&) const = default;
  };
  /// Opens the messages of a new calendar day; the time of the day's first message.
  struct DayDivider {
    int64_t timestamp = 0;
    bool operator==(const DayDivider&) const = default;
  };
  struct BranchControl {
    ChatBranchFork fork;
    bool operator==(const BranchControl&) const = default;
  };
  struct HistoryHole {
    HistoryHoleEdge edge = HistoryHoleEdge::top;
    bool operator==(const HistoryHole&) const = default;
  };
  struct BottomTail {
    bool operator==(const BottomTail&) const = default;
  };

  using Value = std::variant<Text, Status, Reasoning, Media, Tool, DayDivider, BranchControl,
                             HistoryHole, BottomTail>;

  // Any of the case structs converts, so that a list can be written as its cases.
  template <class Case>
    requires std::is_constructible_v<Value, Case>
  ChatEntry(Case value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] const Value& value() const noexcept { return value_; }
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&value_);
  }

  /// "msg-<message>-content-<part>" for the pieces of a message, "tool-<call>" for a tool call,
  /// "divider-<whole seconds since 1970, truncated toward zero>", "branch-<base message or
  /// root>", "hole-<edge>" and "bottom-tail".
  [[nodiscard]] ChatEntryID id() const;

  bool operator==(const ChatEntry&) const = default;

 private:
  Value value_;
};

}  // namespace brivel::chat

/// The case, then every field of its payload.
template <>
struct std::hash<brivel::chat::ChatEntry> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatEntry& value) const;
};
