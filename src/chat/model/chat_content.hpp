#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "chat/model/chat_activity_id.hpp"
#include "chat/model/chat_content_id.hpp"
#include "chat/model/chat_media.hpp"
#include "chat/model/chat_tool_activity.hpp"
#include "chat/model/shared_text.hpp"

namespace brivel::chat {

/// One part of a message: a text, the model's reasoning, a medium, or a tool call. An immutable
/// value whose payload its copies share, so copying a message costs a reference per part
/// whatever the parts hold; a tool part's identity is derived from its tool call's.
class ChatContent {
 public:
  enum class Case { text, reasoning, media, tool };

  struct Text {
    ChatContentID id;
    SharedText text;
    bool operator==(const Text&) const = default;
  };
  struct Reasoning {
    ChatContentID id;
    SharedText text;
    /// The model call marked the completed block as redacted.
    bool redacted = false;
    bool operator==(const Reasoning&) const = default;
  };
  struct Media {
    ChatContentID id;
    ChatMedia media;
    bool operator==(const Media&) const = default;
  };

  static ChatContent text(ChatContentID id, SharedText text) {
    return ChatContent(Text{std::move(id), std::move(text)});
  }
  static ChatContent reasoning(ChatContentID id, SharedText text, bool redacted) {
    return ChatContent(Reasoning{std::move(id), std::move(text), redacted});
  }
  static ChatContent media(ChatContentID id, ChatMedia media) {
    return ChatContent(Media{std::move(id), std::move(media)});
  }
  static ChatContent tool(ChatToolActivity activity) { return ChatContent(std::move(activity)); }

  // A move copies the reference, so a part moved from stays whole.
  ChatContent(const ChatContent&) = default;
  ChatContent& operator=(const ChatContent&) = default;

  [[nodiscard]] Case which() const noexcept { return static_cast<Case>(value_->index()); }
  /// The payload when the part is of the case that carries T (ChatToolActivity for `tool`).
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(value_.get());
  }

  /// The part's identity: its stored id, or "tool-" and the tool call's id for a tool part.
  [[nodiscard]] ChatContentID id() const;
  /// The tool call's id for a tool part; none for every other part.
  [[nodiscard]] std::optional<ChatActivityID> toolCallID() const;

  /// By payload; copies of one part compare without looking inside.
  friend bool operator==(const ChatContent& left, const ChatContent& right) {
    return left.value_ == right.value_ || *left.value_ == *right.value_;
  }

 private:
  using Value = std::variant<Text, Reasoning, Media, ChatToolActivity>;
  explicit ChatContent(Value value) : value_(std::make_shared<const Value>(std::move(value))) {}

  // Never null.
  std::shared_ptr<const Value> value_;
};

}  // namespace brivel::chat
