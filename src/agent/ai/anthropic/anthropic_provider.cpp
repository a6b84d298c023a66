/*
 * Starts a model's reply over the Anthropic messages API and returns the receiving end of a
 * channel that carries its events. The key lookup and the building of the call happen before the
 * channel exists, so their failures are thrown straight from stream(). The transfer runs as a task
 * handed to calls_, and its failures reach the consumer through the channel instead.
 */
#include "agent/ai/anthropic/anthropic_provider.hpp"

#include <exception>
#include <utility>
#include <vector>

#include "agent/ai/anthropic/anthropic_call.hpp"
#include "agent/ai/anthropic/anthropic_request_builder.hpp"
#include "agent/ai/anthropic/anthropic_stream_runner.hpp"
#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/ai/merge_model_headers.hpp"
#include "agent/ai/model.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/http_client.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
AnthropicProvider::AnthropicProvider(std::shared_ptr<AuthStorageProtocol> auth,
                                     std::shared_ptr<platform::HttpClient> http,
                                     std::string baseUrl, std::string providerId,
                                     std::map<std::string, std::string> headers)
    : auth_(std::move(auth)),
      http_(std::move(http)),
      defaultBaseUrl_(std::move(baseUrl)),
      providerId_(std::move(providerId)),
      extraHeaders_(std::move(headers)) {}

std::string AnthropicProvider::api() const { return std::string(kAnthropicMessagesApi); }

AssistantMessageStream AnthropicProvider::stream(const Model& model, const Context& context,
                                                 const StreamOptions& options) {
  auto apiKey = auth_->getApiKey(model.provider);
  // Trimming serves this test only: a key of nothing but whitespace counts as missing, while any
  // other key is passed on as stored.
  if (!apiKey || platform::trimWhitespace(*apiKey).empty()) {
    throw AgentError::auth(AuthFailure::missing());
  }

  AnthropicCall call;
  call.request = buildAnthropicMessagesRequest(model, context, options);
  call.model = model;
  call.apiKey = std::move(*apiKey);
  // The model's own address and provider win; the values given to the constructor only fill in for
  // empty ones.
  call.baseUrl = model.baseUrl.empty() ? defaultBaseUrl_ : model.baseUrl;
  call.providerId = model.provider.empty() ? providerId_ : model.provider;
  call.headers = mergeModelHeaders(extraHeaders_, model.headers);

  auto [sender, receiver] = platform::Channel<AssistantMessageEvent>::make();
  auto signal = options.signal ? options.signal : std::make_shared<platform::CancellationSignal>();
  // The task owns the call and the sender and shares the HTTP client, so it depends on neither
  // this stack frame nor the provider's fields. The sink's reference to sender stays valid because
  // both live within the task.
  calls_.start(
      std::move(signal), [call = std::move(call), http = http_,
                          sender = std::move(sender)](platform::CancellationSignal& callSignal) {
        const AnthropicEventSink sink = [&sender](AssistantMessageEvent event) {
          // A consumer that went away wants nothing more: stop the transfer as a cancellation.
          if (!sender.send(std::move(event))) throw platform::CancellationError();
        };
        // Handlers are tried from top to bottom, so the specific ones must precede std::exception.
        // A cancellation, including the one the sink throws, ends the stream without an error; an
        // AgentError passes through unchanged; other standard exceptions are wrapped as an unknown
        // network failure.
        try {
          runAnthropicStream(call, *http, sink, callSignal);
          sender.finish();
        } catch (const platform::CancellationError&) {
          sender.finish();
        } catch (const AgentError&) {
          sender.finish(std::current_exception());
        } catch (const std::exception& error) {
          sender.finish(
              std::make_exception_ptr(AgentError::network(NetworkFailure::unknown(error.what()))));
        }
      });
  return std::move(receiver);
}

}  // namespace brivel::agent
