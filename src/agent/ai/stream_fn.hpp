#pragma once

#include <functional>

#include "agent/ai/assistant_message_event.hpp"
#include "agent/ai/context.hpp"
#include "agent/ai/stream_options.hpp"
#include "platform/channel.hpp"

namespace brivel::agent {

struct Model;

/// The consuming end of one reply's event stream. It ends normally after the terminal event,
/// or with the AgentError that made the request fail outright.
using AssistantMessageStream = platform::Channel<AssistantMessageEvent>::Receiver;

/// The one operation through which the engine obtains an assistant message: given the model,
/// the context and the options, it gives the reply's event stream, or throws at once when no
/// stream can exist (no provider for the model's API, no credential). Callable from any thread;
/// it keeps no state between calls that callers see. The run loop, the harness options, the
/// runtime bindings and sub-agents each hold one.
using StreamFn = std::function<AssistantMessageStream(const Model& model, const Context& context,
                                                      const StreamOptions& options)>;

/// A stream function for when no provider is configured: whatever it is given, its stream ends
/// at once, before any event, with AgentError::internalError("no provider configured").
[[nodiscard]] StreamFn makeDefaultStreamFn();

}  // namespace brivel::agent
