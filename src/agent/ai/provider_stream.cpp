/*
 * Runs the body of a model call on a thread of `calls` and links it to the caller through a
 * channel. The body sends events into one half, and the returned half ends once `finish` is
 * called, with or without an error.
 */
#include "agent/ai/provider_stream.hpp"

#include <exception>
#include <memory>
#include <utility>

#include "agent/ai/provider_call_threads.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {

AssistantMessageStream startProviderStream(ProviderCallThreads& calls,
                                           const StreamOptions& options,
                                           ProviderStreamBody body) {
  auto [sender, receiver] = platform::Channel<AssistantMessageEvent>::make();
  auto signal = options.signal ? options.signal : std::make_shared<platform::CancellationSignal>();
  calls.start(std::move(signal), [body = std::move(body), sender = std::move(sender)](
                                     platform::CancellationSignal& callSignal) mutable {
    // The sink refers to the sender held by this closure, so it must not be used after the body
    // has returned.
    const ProviderEventSink sink = [&sender](AssistantMessageEvent event) {
      // A consumer that went away wants nothing more: stop the transfer as a cancellation.
      if (!sender.send(std::move(event))) throw platform::CancellationError();
    };
    try {
      body(sink, callSignal);
      sender.finish();
    } catch (const platform::CancellationError&) {
      // A cancelled call ends like a completed one, with no error for the consumer.
      sender.finish();
    } catch (const AgentError&) {
      sender.finish(std::current_exception());
    } catch (const std::exception& error) {
      sender.finish(
          std::make_exception_ptr(AgentError::network(NetworkFailure::unknown(error.what()))));
    }
  });
  // A structured binding is not moved implicitly on return, so the move is spelled out.
  return std::move(receiver);
}

}  // namespace brivel::agent
