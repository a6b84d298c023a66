#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "agent/messages/agent_tool_call_block.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One piece of a model's reply: visible text, reasoning, or a tool call. Unlike a user-side
/// ContentBlock, a block of an unrecognised type is refused on reading. Signatures are opaque
/// provider texts, carried unchanged; an empty signature is not the same as none. A plain value.
class AssistantContentBlock {
 public:
  /// A piece of the reply's visible text.
  struct Text {
    std::string text;
    std::optional<std::string> signature;
    friend bool operator==(const Text& left, const Text& right);
  };
  /// A piece of the model's reasoning.
  struct Reasoning {
    std::string text;
    std::optional<std::string> signature;
    /// The provider delivered the reasoning in redacted form.
    bool redacted = false;
    friend bool operator==(const Reasoning& left, const Reasoning& right);
  };

  using Storage = std::variant<Text, Reasoning, AgentToolCallBlock>;

  static AssistantContentBlock text(std::string text, std::optional<std::string> signature);
  static AssistantContentBlock reasoning(std::string text, std::optional<std::string> signature,
                                         bool redacted = false);
  static AssistantContentBlock toolCall(AgentToolCallBlock call);

  /// An empty text block; exists so that readers can fill a value in place.
  AssistantContentBlock() = default;
  explicit AssistantContentBlock(Storage storage) : storage_(std::move(storage)) {}

  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }
  [[nodiscard]] Storage& storage() noexcept { return storage_; }

  /// The payload when the block is of case T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&storage_);
  }
  template <class T>
  [[nodiscard]] T* getIf() noexcept {
    return std::get_if<T>(&storage_);
  }

  /// Same case and equal payload: a text and a reasoning block with one text differ.
  friend bool operator==(const AssistantContentBlock& left, const AssistantContentBlock& right) {
    return left.storage_ == right.storage_;
  }

 private:
  Storage storage_;
};

void to_json(Json& json, const AssistantContentBlock& block);
/// An unrecognised "type" is corrupt data at "type", described as
/// "Unknown AssistantContentBlock type: " followed by the type text.
void from_json(const Json& json, AssistantContentBlock& block);

}  // namespace brivel::agent
