#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The result of a tool call, given back to the model. Written only; a plain value.
struct FunctionCallOutput {
  /// The call identifier of the FunctionCall it answers.
  std::string callId;
  std::string output;
  /// The item's own identifier; this system never sets it.
  std::optional<std::string> id{};

  /// An output without an item identifier, as every request of this system carries it.
  static FunctionCallOutput text(std::string callId, std::string output) {
    return FunctionCallOutput{std::move(callId), std::move(output), std::nullopt};
  }

  bool operator==(const FunctionCallOutput&) const = default;
};

/// {"type":"function_call_output"[,"id"],"call_id","output"}.
void to_json(Json& json, const FunctionCallOutput& output);

}  // namespace brivel::agent
