#pragma once

#include "agent/provider/anthropic/anthropic_effort.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The request's "output_config": the effort of adaptive reasoning. A plain value.
struct AnthropicOutputConfig {
  AnthropicEffort effort = AnthropicEffort::low;

  bool operator==(const AnthropicOutputConfig&) const = default;
};

void to_json(Json& json, const AnthropicOutputConfig& config);
void from_json(const Json& json, AnthropicOutputConfig& config);

}  // namespace brivel::agent
