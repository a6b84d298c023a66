/*
 * Supplies a stream function whose channel is already finished with an error when its receiver is
 * returned, so callers meet the failure while reading.
 */
#include "agent/ai/stream_fn.hpp"

#include <exception>

#include "agent/errors/agent_error.hpp"

namespace brivel::agent {

StreamFn makeDefaultStreamFn() {
  return [](const Model&, const Context&, const StreamOptions&) {
    auto [sender, receiver] = platform::Channel<AssistantMessageEvent>::make();
    sender.finish(std::make_exception_ptr(AgentError::internalError("no provider configured")));
    return std::move(receiver);
  };
}

}  // namespace brivel::agent
