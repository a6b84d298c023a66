#pragma once

#include "agent/ai/model.hpp"
#include "agent/io/events/llm_run_purpose.hpp"
#include "agent/io/llm_call_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Payload of the live-only `llmCallStarted` event: the streamed reply of one model call
/// began. Every event of the call carries the same `id`. A plain value.
struct LLMCallStarted {
  LLMCallID id;
  LLMRunPurpose purpose = LLMRunPurpose::userTurn;
  /// The whole model record the harness was configured with, not just its name.
  Model model;

  bool operator==(const LLMCallStarted&) const = default;
};

void to_json(Json& json, const LLMCallStarted& payload);
void from_json(const Json& json, LLMCallStarted& payload);

}  // namespace brivel::agent
