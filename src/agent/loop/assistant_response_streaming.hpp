#pragma once

#include <memory>
#include <set>
#include <string>

#include "agent/ai/stream_fn.hpp"
#include "agent/loop/agent_loop_config.hpp"
#include "agent/loop/agent_loop_event.hpp"
#include "agent/loop/mutable_context.hpp"
#include "agent/messages/assistant_message.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

/// One model call of a turn: builds the request from the working context and the run's
/// configuration, calls the stream function and folds its events into the context's last
/// message and into messageStart, messageUpdate and messageEnd. Every message it handles
/// carries `turnId`. Gives the message of the stream's last terminal event, by then the last
/// message of `ctx`.
///
/// Throws what the hooks, the stream function or the stream throw, CancellationError once the
/// signal fires while the stream is open, and AgentError::internalError when the stream ends
/// without a terminal event (the partial message then stays in `ctx`, with no messageEnd).
/// `finishedToolCallIds`, when given, receives the ids of the tool calls whose arguments the
/// stream completed (a toolCallEnd event).
[[nodiscard]] AssistantMessage streamAssistantResponse(
    MutableContext& ctx, const AgentLoopConfig& config,
    const std::shared_ptr<platform::CancellationSignal>& signal, const AgentLoopEmit& emit,
    const StreamFn& streamFn, const std::string& turnId,
    std::set<std::string>* finishedToolCallIds = nullptr);

}  // namespace brivel::agent
