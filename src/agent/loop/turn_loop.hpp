#pragma once

#include <memory>
#include <vector>

#include "agent/ai/stream_fn.hpp"
#include "agent/loop/agent_context.hpp"
#include "agent/loop/agent_loop_config.hpp"
#include "agent/loop/agent_loop_event.hpp"
#include "agent/messages/agent_message.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

// The turn loop: alternates one model call with the execution of the tool calls it asked for,
// injects steering messages between model calls, and stops when no tool batch asks to go on
// and no steering message waits, when a reply failed or was aborted, or when
// shouldStopAfterTurn says so. Runs on the caller's thread; every event is emitted and
// returned from before the loop goes on. There is no turn limit: the user's abort ends a run.
//
// Both entry points give the messages the run added (prompts, steering messages, replies, tool
// results) and rethrow every error unchanged, CancellationError included; the loop never emits
// runFailed.

/// Starts a run from `prompts`, which are announced first (messageStart and messageEnd each).
[[nodiscard]] std::vector<AgentMessage> runAgentTurn(
    const std::vector<AgentMessage>& prompts, const AgentContext& context,
    const AgentLoopConfig& config, const AgentLoopEmit& emit,
    const std::shared_ptr<platform::CancellationSignal>& signal, const StreamFn& streamFn);

/// Continues the existing conversation without adding a prompt. Refuses, emitting nothing, an
/// empty conversation ("Cannot continue: no messages in context") and one that ends with an
/// assistant message ("Cannot continue from message role: assistant"), as internal errors.
[[nodiscard]] std::vector<AgentMessage> runAgentTurnContinue(
    const AgentContext& context, const AgentLoopConfig& config, const AgentLoopEmit& emit,
    const std::shared_ptr<platform::CancellationSignal>& signal, const StreamFn& streamFn);

}  // namespace brivel::agent
