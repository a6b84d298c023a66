#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/provider/anthropic/anthropic_response_content_block.hpp"
#include "agent/provider/anthropic/anthropic_stop_reason.hpp"
#include "agent/provider/anthropic/anthropic_usage.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A complete, not streamed, Messages reply. The provider reads streamed replies only; this
/// record gives the reply's JSON form one typed reader and writer. A plain value.
struct AnthropicMessagesResponse {
  std::string id;
  std::string model;
  std::optional<AnthropicStopReason> stopReason{};
  std::vector<AnthropicResponseContentBlock> content{};
  std::optional<AnthropicUsage> usage{};

  bool operator==(const AnthropicMessagesResponse&) const = default;
};

/// Writes "stop_reason" and "usage" only when present, "content" always.
void to_json(Json& json, const AnthropicMessagesResponse& response);
/// "id" and "model" are required; a missing or null "content" reads as empty; other keys are
/// ignored.
void from_json(const Json& json, AnthropicMessagesResponse& response);

}  // namespace brivel::agent
