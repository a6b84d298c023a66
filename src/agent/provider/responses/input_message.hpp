#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/provider/responses/input_content.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A message given to a Responses model as input. `phase` is the service's own text, carried
/// through unchanged. Written only; a plain value.
struct InputMessage {
  InputRole role = InputRole::user;
  std::vector<InputContent> content;
  std::optional<std::string> phase;

  bool operator==(const InputMessage&) const = default;
};

/// {"type":"message","role","content"[,"phase"]}; an empty content list is written as [].
void to_json(Json& json, const InputMessage& message);

}  // namespace brivel::agent
