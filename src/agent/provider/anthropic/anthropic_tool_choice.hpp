#pragma once

#include <string>
#include <utility>
#include <variant>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// How the model chooses among the offered tools: as it likes, some tool, none, or one named
/// tool. Written as {"type"} plus "name" for the named tool. A plain value.
class AnthropicToolChoice {
 public:
  struct Auto {
    bool operator==(const Auto&) const = default;
  };
  struct Any {
    bool operator==(const Any&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Tool {
    std::string name;
    bool operator==(const Tool&) const = default;
  };
  using Storage = std::variant<Auto, Any, None, Tool>;

  static AnthropicToolChoice autoChoice() { return AnthropicToolChoice(Auto{}); }
  static AnthropicToolChoice any() { return AnthropicToolChoice(Any{}); }
  static AnthropicToolChoice none() { return AnthropicToolChoice(None{}); }
  static AnthropicToolChoice tool(std::string name) {
    return AnthropicToolChoice(Tool{std::move(name)});
  }

  /// `auto`; exists so that readers can fill a value in place.
  AnthropicToolChoice() = default;
  explicit AnthropicToolChoice(Storage storage) : storage_(std::move(storage)) {}

  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }

  bool operator==(const AnthropicToolChoice&) const = default;

 private:
  Storage storage_;
};

void to_json(Json& json, const AnthropicToolChoice& choice);
/// An unknown "type" is corrupt data at "type": "Unknown AnthropicToolChoice type: " + tag.
void from_json(const Json& json, AnthropicToolChoice& choice);

}  // namespace brivel::agent
