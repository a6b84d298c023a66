#pragma once

#include <optional>
#include <string>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Options of a Responses reply's text output. Written only; a plain value.
struct TextConfig {
  std::optional<std::string> verbosity;

  bool operator==(const TextConfig&) const = default;
};

/// {"verbosity"} when present, else {}.
void to_json(Json& json, const TextConfig& config);

}  // namespace brivel::agent
