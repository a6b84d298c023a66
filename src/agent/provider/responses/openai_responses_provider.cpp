/*
 * Starts Responses exchanges: stream() finds the key, builds the endpoint and request in the
 * caller's thread, and passes them as one ResponsesCall to startResponsesCall, which runs it on a
 * producer thread. A missing key is therefore thrown to the caller before any thread is started.
 */
#include "agent/provider/responses/openai_responses_provider.hpp"

#include <utility>

#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/ai/provider_stream.hpp"
#include "agent/provider/responses/responses_request_builder.hpp"
#include "agent/provider/responses/responses_stream_runner.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/http_client.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

std::string requireResponsesCredential(AuthStorageProtocol& auth, const std::string& provider) {
  auto key = auth.getApiKey(provider);
  // Trimming serves the blank test only: a key of two spaces is refused, while " k " is returned
  // with its spaces.
  if (!key || platform::trimWhitespace(*key).empty()) {
    throw AgentError::auth(AuthFailure::missing());
  }
  return std::move(*key);
}

AssistantMessageStream startResponsesCall(ProviderCallThreads& calls,
                                          std::shared_ptr<platform::HttpClient> http,
                                          ResponsesCall call, const StreamOptions& options) {
  // The closure owns the call and a share of the HTTP client, so neither depends on this
  // function's arguments once it has returned.
  return startProviderStream(
      calls, options,
      [call = std::move(call), http = std::move(http)](const ProviderEventSink& sink,
                                                       platform::CancellationSignal& signal) {
        runResponsesStream(call, *http, sink, signal);
      });
}

OpenAIResponsesProvider::OpenAIResponsesProvider(std::shared_ptr<AuthStorageProtocol> auth,
                                                 std::shared_ptr<platform::HttpClient> http)
    : auth_(std::move(auth)), http_(std::move(http)) {}

std::string OpenAIResponsesProvider::api() const { return std::string(kApi); }

std::string OpenAIResponsesProvider::providerId() const { return std::string(kApi); }

AssistantMessageStream OpenAIResponsesProvider::stream(const Model& model, const Context& context,
                                                       const StreamOptions& options) {
  auto key = requireResponsesCredential(*auth_, model.provider);
  ResponsesEndpointConfig endpoint(std::move(key), model.baseUrl);
  // withHeaders gives back an endpoint instead of changing this one, so its result has to be
  // assigned.
  if (model.headers) endpoint = endpoint.withHeaders(*model.headers);
  // The flag that picks the flavor is also stored in the call below, so the request and its run
  // follow the same setting.
  const auto& flavor =
      model.costReportedByServer ? ResponsesFlavor::proxy : ResponsesFlavor::openai;
  // The model is copied into the call, because the producer thread may still read it after the
  // caller's reference has ended.
  ResponsesCall call{buildResponsesRequest(model, context, options, flavor, model.promptCaching),
                     model,
                     std::string(kOpenAIResponsesApi),
                     model.provider,
                     std::move(endpoint),
                     model.costReportedByServer};
  return startResponsesCall(calls_, http_, std::move(call), options);
}

}  // namespace brivel::agent
