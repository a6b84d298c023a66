#pragma once

#include <functional>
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
/// whatever the parts hold; a tool part's identity is derived from its tool call's. A part
/// allocates only the size of its own case: a long transcript holds mostly text parts, far
/// smaller than a medium or a tool call.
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

  [[nodiscard]] Case which() const noexcept { return static_cast<Case>(value_.index()); }
  /// The payload when the part is of the case that carries T (ChatToolActivity for `tool`).
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    const auto* shared = std::get_if<std::shared_ptr<const T>>(&value_);
    return shared ? shared->get() : nullptr;
  }

  /// The part's identity: its stored id, or "tool-" and the tool call's id for a tool part.
  [[nodiscard]] ChatContentID id() const;
  /// The tool call's id for a tool part; none for every other part.
  [[nodiscard]] std::optional<ChatActivityID> toolCallID() const;

  /// By payload; copies of one part compare without looking inside.
  friend bool operator==(const ChatContent& left, const ChatContent& right) {
    if (left.value_.index() != right.value_.index()) return false;
    return std::visit(
        [&right](const auto& shared) {
          const auto& other = std::get<std::decay_t<decltype(shared)>>(right.value_);
          return shared == other || *shared == *other;
        },
        left.value_);
  }

 private:
  // In the order of Case.
  using Value = std::variant<std::shared_ptr<const Text>, std::shared_ptr<const Reasoning>,
                             std::shared_ptr<const Media>, std::shared_ptr<const ChatToolActivity>>;
  template <class Payload>
  explicit ChatContent(Payload payload)
      : value_(std::make_shared<const Payload>(std::move(payload))) {}

  // Never null.
  Value value_;
};

}  // namespace brivel::chat

/// The case, then the fields of its payload.
template <>
struct std::hash<brivel::chat::ChatContent> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatContent& value) const;
};
