#pragma once

#include <string>

#include "platform/json_fwd.hpp"

namespace brivel::runtime {

/// A model chosen together with the route that reaches it: `route` is a key of the built-in
/// route table ("brivel", "anthropic", "openai-codex", ...). A plain value.
struct ModelSelection {
  std::string id{};
  std::string route{};

  bool operator==(const ModelSelection&) const = default;
};

/// Both "id" and "route" are required strings.
void from_json(const Json& json, ModelSelection& selection);

}  // namespace brivel::runtime
