#pragma once

#include <string>
#include <utility>
#include <variant>

#include "agent/messages/json_value.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One content block of a complete (not streamed) Messages reply. Tags the service may add
/// later read as `Unknown`, which is written back as {"type":"unknown"}. A plain value; all
/// unknown blocks are equal.
class AnthropicResponseContentBlock {
 public:
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  /// `input` is JSON null when the reply gave none.
  struct ToolUse {
    std::string id;
    std::string name;
    JSONValue input;
    bool operator==(const ToolUse&) const = default;
  };
  /// Read from and written to "thinking" (the text) and "signature" (empty when missing).
  struct Reasoning {
    std::string text;
    std::string signature;
    bool operator==(const Reasoning&) const = default;
  };
  struct RedactedReasoning {
    std::string data;
    bool operator==(const RedactedReasoning&) const = default;
  };
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };

  using Case = std::variant<Text, ToolUse, Reasoning, RedactedReasoning, Unknown>;

  AnthropicResponseContentBlock() : case_(Unknown{}) {}
  explicit AnthropicResponseContentBlock(Case value) : case_(std::move(value)) {}

  [[nodiscard]] const Case& value() const noexcept { return case_; }
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&case_);
  }

  bool operator==(const AnthropicResponseContentBlock&) const = default;

 private:
  Case case_;
};

void to_json(Json& json, const AnthropicResponseContentBlock& block);
void from_json(const Json& json, AnthropicResponseContentBlock& block);

}  // namespace brivel::agent
