#pragma once

#include <optional>
#include <string>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A tool call the model made in an earlier turn, given back as input. `arguments` is JSON
/// text carried as a string. Written only; a plain value.
struct FunctionCall {
  /// The call identifier that pairs the call with its output.
  std::string callId;
  std::string name;
  std::string arguments;
  /// The item's own identifier; this system never sets it.
  std::optional<std::string> id{};

  bool operator==(const FunctionCall&) const = default;
};

/// {"type":"function_call"[,"id"],"call_id","name","arguments"}.
void to_json(Json& json, const FunctionCall& call);

}  // namespace brivel::agent
