#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/provider/anthropic/anthropic_message.hpp"
#include "agent/provider/anthropic/anthropic_output_config.hpp"
#include "agent/provider/anthropic/anthropic_reasoning_config.hpp"
#include "agent/provider/anthropic/anthropic_tool.hpp"
#include "agent/provider/anthropic/anthropic_tool_choice.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The JSON body of one Messages API call. Empty `tools` and `stopSequences` are left out of
/// the JSON like absent optionals; nothing is ever written as null. `temperature` and `topP`
/// are single precision on the wire and are written in their shortest decimal form, so 0.7f
/// goes out as 0.7. A plain value.
struct AnthropicMessagesRequest {
  std::string model;
  uint32_t maxTokens = 0;
  std::optional<std::string> system{};
  std::vector<AnthropicMessage> messages{};
  std::vector<AnthropicTool> tools{};
  std::optional<AnthropicToolChoice> toolChoice{};
  std::optional<float> temperature{};
  std::optional<float> topP{};
  std::optional<bool> stream{};
  std::vector<std::string> stopSequences{};
  /// Written under "thinking".
  std::optional<AnthropicReasoningConfig> reasoning{};
  std::optional<AnthropicOutputConfig> outputConfig{};

  bool operator==(const AnthropicMessagesRequest&) const = default;
};

void to_json(Json& json, const AnthropicMessagesRequest& request);
/// The request's JSON with `messages` written under "messages", `tools` under "tools" (left
/// out when null) and, when the request has a system prompt, `system` under "system", each in
/// place of its own, for a writer that fills those members from text it already has.
void encodeWithMembers(Json& json, const AnthropicMessagesRequest& request, Json messages,
                       Json tools, Json system);
/// Requires "model", "max_tokens" (0 to 4294967295) and "messages"; other keys are ignored.
void from_json(const Json& json, AnthropicMessagesRequest& request);

}  // namespace brivel::agent
