/*
 * Starts one streamed call. stream() checks the key, gathers all the exchange needs into one call
 * record, and hands that record to a producer thread, which runs the exchange and feeds the sink.
 * The HTTP client and the request encoder are shared between calls.
 */
#include "agent/provider/anthropic/anthropic_provider.hpp"

#include <utility>
#include <vector>

#include "agent/provider/anthropic/anthropic_call.hpp"
#include "agent/provider/anthropic/anthropic_request_builder.hpp"
#include "agent/provider/anthropic/anthropic_stream_runner.hpp"
#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/ai/merge_model_headers.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/provider_stream.hpp"
#include "agent/errors/agent_error.hpp"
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
  // Trimming serves only this test, which makes a key of spaces count as missing; the key itself
  // goes into the call as stored.
  if (!apiKey || platform::trimWhitespace(*apiKey).empty()) {
    throw AgentError::auth(AuthFailure::missing());
  }

  AnthropicCall call;
  call.request = buildAnthropicRequestSettings(model, context, options);
  // The settings built above carry the tool choice but no definitions, so those travel here in
  // written form. Both use the same non-empty test and must stay in step.
  if (context.tools && !context.tools->empty()) call.tools = encoder_.writtenTools(context.tools);
  call.conversation = context.messages;
  call.cacheControl = cacheControlFor(options);
  call.model = model;
  call.apiKey = std::move(*apiKey);
  call.baseUrl = model.baseUrl.empty() ? defaultBaseUrl_ : model.baseUrl;
  call.providerId = model.provider.empty() ? providerId_ : model.provider;
  call.headers = mergeModelHeaders(extraHeaders_, model.headers);

  return startProviderStream(
      calls_, options,
      [call = std::move(call), http = http_, encoder = &encoder_](
          const ProviderEventSink& sink, platform::CancellationSignal& signal) {
        runAnthropicStream(call, *encoder, *http, sink, signal);
      });
}

}  // namespace brivel::agent
