#pragma once

#include <optional>
#include <string>

#include "agent/ai/model.hpp"
#include "agent/io/events/llm_run_purpose.hpp"
#include "agent/io/llm_call_id.hpp"
#include "agent/messages/usage.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Payload of the durable `llmCallCompleted` event: a model reply ended normally. Stored
/// without its start event, so it repeats the purpose and the full model. A plain value.
struct LLMCallCompleted {
  LLMCallID id;
  LLMRunPurpose purpose = LLMRunPurpose::userTurn;
  Model model;
  /// The provider's own id of its response, when it gave one.
  std::optional<std::string> providerResponseId;
  /// Absent differs from an all-zero usage.
  std::optional<Usage> usage;

  friend bool operator==(const LLMCallCompleted& left, const LLMCallCompleted& right);
};

void to_json(Json& json, const LLMCallCompleted& payload);
void from_json(const Json& json, LLMCallCompleted& payload);

}  // namespace brivel::agent
