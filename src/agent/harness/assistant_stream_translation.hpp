#pragma once

#include <cstdint>
#include <optional>

#include "agent/ai/assistant_message_event.hpp"
#include "agent/ai/assistant_message_snapshot.hpp"
#include "agent/ai/model.hpp"
#include "agent/io/content_block_id.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/io/llm_call_id.hpp"
#include "agent/io/turn_id.hpp"

namespace brivel::agent {

/// The public streaming event of one provider stream event of a reply, or none. `message` is
/// the reply as built so far, whose `messageId` names the model call; `model` is the harness's
/// model at this moment. Block starts and the reply's own end give none: the end is published
/// from the message's end, when usage and the final blocks are known. `turnId` is taken by
/// value because the event keeps it: a caller done with it moves it in. Pure; any thread.
[[nodiscard]] std::optional<AgentEvent> translateAssistantMessageEvent(
    const AssistantMessageEvent& event, const AssistantMessageSnapshot& message, TurnID turnId,
    const Model& model);

/// The id of the block at `index` of the model call: "<call>.block.<index>". The stream and
/// the message end derive it alike, so both completions of one block carry the same id.
[[nodiscard]] ContentBlockID contentBlockId(const LLMCallID& llmCallId, int64_t index);

}  // namespace brivel::agent
