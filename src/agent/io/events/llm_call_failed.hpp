#pragma once

#include <optional>

#include "agent/ai/model.hpp"
#include "agent/io/agent_failure.hpp"
#include "agent/io/events/llm_run_purpose.hpp"
#include "agent/io/llm_call_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Payload of the durable `llmCallFailed` event: a model reply ended with an error, or the
/// run failed while (or before) a reply streamed. The harness always fills `model`; records
/// read from elsewhere may lack it. A plain value.
struct LLMCallFailed {
  LLMCallID id;
  LLMRunPurpose purpose = LLMRunPurpose::userTurn;
  std::optional<Model> model;
  AgentFailure error;

  bool operator==(const LLMCallFailed&) const = default;
};

void to_json(Json& json, const LLMCallFailed& payload);
void from_json(const Json& json, LLMCallFailed& payload);

}  // namespace brivel::agent
