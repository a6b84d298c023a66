#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "chat/model/chat_activity_id.hpp"
#include "chat/model/chat_content_id.hpp"
#include "chat/model/chat_media.hpp"
#include "chat/model/chat_tool_activity.hpp"

namespace brivel::chat {

/// One part of a message: a text, the model's reasoning, a medium, or a tool call. A plain
/// value; a tool part's identity is derived from its tool call's.
class ChatContent {
 public:
  enum class Case { text, reasoning, media, tool };

  struct Text {
    ChatContentID id;
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Reasoning {
    ChatContentID id;
    std::string text;
    /// The model call marked the completed block as redacted.
    bool redacted = false;
    bool operator==(const Reasoning&) const = default;
  };
  struct Media {
    ChatContentID id;
    ChatMedia media;
    bool operator==(const Media&) const = default;
  };

  static ChatContent text(ChatContentID id, std::string text) {
    return ChatContent(Text{std::move(id), std::move(text)});
  }
  static ChatContent reasoning(ChatContentID id, std::string text, bool redacted) {
    return ChatContent(Reasoning{std::move(id), std::move(text), redacted});
  }
  static ChatContent media(ChatContentID id, ChatMedia media) {
    return ChatContent(Media{std::move(id), std::move(media)});
  }
  static ChatContent tool(ChatToolActivity activity) { return ChatContent(std::move(activity)); }

  [[nodiscard]] Case which() const noexcept { return static_cast<Case>(value_.index()); }
  /// The payload when the part is of the case that carries T (ChatToolActivity for `tool`).
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&value_);
  }

  /// The part's identity: its stored id, or "tool-" and the tool call's id for a tool part.
  [[nodiscard]] ChatContentID id() const;
  /// The tool call's id for a tool part; none for every other part.
  [[nodiscard]] std::optional<ChatActivityID> toolCallID() const;

  bool operator==(const ChatContent&) const = default;

 private:
  using Value = std::variant<Text, Reasoning, Media, ChatToolActivity>;
  explicit ChatContent(Value value) : value_(std::move(value)) {}

  Value value_;
};

}  // namespace brivel::chat
