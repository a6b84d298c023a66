#pragma once

#include <functional>

#include "agent/ai/assistant_message_event.hpp"
#include "agent/ai/stream_fn.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

class ProviderCallThreads;
struct StreamOptions;

/// What a model call hands each event to. Throws platform::CancellationError once the
/// stream's consumer has gone, which stops the transfer as a cancellation.
using ProviderEventSink = std::function<void(AssistantMessageEvent event)>;
/// The work of one model call, run on a thread of `ProviderCallThreads`.
using ProviderStreamBody =
    std::function<void(const ProviderEventSink& sink, platform::CancellationSignal& signal)>;

/// Starts a model call on `calls` and gives the stream its events arrive on. The stream ends
/// when `body` returns or is cancelled; an AgentError thrown by it ends the stream with that
/// error, any other exception as a network failure. `options.signal` cancels the call (a
/// signal of its own when there is none).
[[nodiscard]] AssistantMessageStream startProviderStream(ProviderCallThreads& calls,
                                                         const StreamOptions& options,
                                                         ProviderStreamBody body);

}  // namespace brivel::agent
