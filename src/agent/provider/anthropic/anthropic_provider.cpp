#include "agent/provider/anthropic/anthropic_provider.hpp"

#include <exception>
#include <future>
#include <utility>
#include <vector>

#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/ai/merge_model_headers.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/provider_stream.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/provider/anthropic/anthropic_call.hpp"
#include "agent/provider/anthropic/anthropic_http_request.hpp"
#include "agent/provider/anthropic/anthropic_request_builder.hpp"
#include "agent/provider/anthropic/anthropic_stream_runner.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/http_request.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

// A call with the request written for it, handed from the thread that asked for the stream to
// the call's own.
struct WrittenCall {
  AnthropicCall call;
  platform::HttpRequest request;
};

}  // namespace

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
  if (!apiKey || platform::trimWhitespace(*apiKey).empty()) {
    throw AgentError::auth(AuthFailure::missing());
  }

  // The call's thread is woken before the call is resolved and its request written rather
  // than after: waking a waiting thread takes about as long as that work, which so overlaps
  // the wake-up.
  std::promise<WrittenCall> written;
  auto body = [request = written.get_future().share(), http = http_](
                  const ProviderEventSink& sink, platform::CancellationSignal& signal) {
    // get() rethrows what writing the request threw: the stream ends with it, as with any
    // failure of the call.
    const auto& call = request.get();
    runAnthropicStream(call.call, call.request, *http, sink, signal);
  };
  auto stream = startProviderStream(calls_, options, std::move(body));

  AnthropicCall call;
  try {
    call.request = buildAnthropicRequestSettings(model, context, options);
    if (context.tools && !context.tools->empty()) {
      call.tools = encoder_.writtenTools(*context.tools);
    }
    call.cacheControl = cacheControlFor(options);
    call.model = model;
    call.apiKey = std::move(*apiKey);
    call.baseUrl = model.baseUrl.empty() ? defaultBaseUrl_ : model.baseUrl;
    call.providerId = model.provider.empty() ? providerId_ : model.provider;
    call.headers = mergeModelHeaders(extraHeaders_, model.headers);
  } catch (...) {
    // Thrown to the caller, as a failure before the stream is given; the call's thread ends
    // with it unseen.
    written.set_exception(std::current_exception());
    throw;
  }
  try {
    // The conversation is read in place, not copied for the call's thread.
    auto request = makeAnthropicHttpRequest(call, context.messages, encoder_);
    written.set_value(WrittenCall{std::move(call), std::move(request)});
  } catch (...) {
    written.set_exception(std::current_exception());
  }
  return stream;
}

}  // namespace brivel::agent
