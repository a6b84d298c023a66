#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "agent/provider/anthropic/anthropic_media_source.hpp"
#include "agent/provider/anthropic/cache_control.hpp"
#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One content block of a request message: text, image, tool call, tool result, document,
/// signed reasoning or redacted reasoning. Written as an object tagged by "type". The first
/// five kinds may carry the prompt-cache mark; the two reasoning kinds never do. A plain value.
class AnthropicContentBlock {
 public:
  struct Text {
    std::string text;
    std::optional<CacheControl> cacheControl;
    bool operator==(const Text&) const = default;
  };
  struct Image {
    AnthropicImageSource source;
    std::optional<CacheControl> cacheControl;
    bool operator==(const Image&) const = default;
  };
  struct ToolUse {
    std::string id;
    std::string name;
    JSONValue input;
    std::optional<CacheControl> cacheControl;
    bool operator==(const ToolUse&) const = default;
  };
  /// The answer to one tool call. Its content is a plain string when the result is text only,
  /// or a list of text and image blocks, so that images a tool returns reach the model.
  struct ToolResult {
    using Content = std::variant<std::string, std::vector<AnthropicContentBlock>>;
    std::string toolUseId;
    Content content;
    std::optional<bool> isError;
    std::optional<CacheControl> cacheControl;
    friend bool operator==(const ToolResult& left, const ToolResult& right);
  };
  struct Document {
    AnthropicDocumentSource source;
    std::optional<CacheControl> cacheControl;
    bool operator==(const Document&) const = default;
  };
  /// Reasoning sent back to the model; the signature proves the text is the model's own.
  struct Reasoning {
    std::string text;
    std::string signature;
    bool operator==(const Reasoning&) const = default;
  };
  /// Reasoning the service returned encrypted; `data` goes back unchanged.
  struct RedactedReasoning {
    std::string data;
    bool operator==(const RedactedReasoning&) const = default;
  };

  using Storage =
      std::variant<Text, Image, ToolUse, ToolResult, Document, Reasoning, RedactedReasoning>;

  /// An empty text block; exists so that readers can fill a value in place.
  AnthropicContentBlock() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): each case converts to a block.
  template <class Case, class = std::enable_if_t<std::is_constructible_v<Storage, Case&&>>>
  AnthropicContentBlock(Case&& block) : storage_(std::forward<Case>(block)) {}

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

  /// Same kind and equal payload.
  friend bool operator==(const AnthropicContentBlock& left, const AnthropicContentBlock& right);

 private:
  Storage storage_;
};

void to_json(Json& json, const AnthropicContentBlock& block);
/// An unknown "type" is corrupt data at "type": "Unknown AnthropicContentBlock type: " + tag.
/// Keys the kind does not know are ignored.
void from_json(const Json& json, AnthropicContentBlock& block);

}  // namespace brivel::agent
