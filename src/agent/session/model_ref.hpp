#pragma once

#include <string>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A provider and model pair, as a branch of a session names it. A plain value.
struct ModelRef {
  std::string provider;
  std::string modelId;

  bool operator==(const ModelRef&) const = default;
};

/// Writes "provider", "modelId".
void to_json(Json& json, const ModelRef& model);
/// Requires both keys as texts.
void from_json(const Json& json, ModelRef& model);

}  // namespace brivel::agent
