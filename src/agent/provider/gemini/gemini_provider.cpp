/*
 * Starts streamed Gemini calls authorised by an API key. stream() resolves the key, URL, body and
 * headers on the caller's thread, then moves them into a callable for startProviderStream. That
 * callable completes the HTTP request and runs it through runGeminiStream. It owns its data and a
 * share of the HTTP client, and captures no pointer to the provider.
 */
#include "agent/provider/gemini/gemini_provider.hpp"

#include <optional>
#include <utility>

#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/provider/gemini/gemini_request_builder.hpp"
#include "agent/provider/gemini/gemini_stream_runner.hpp"
#include "agent/provider/gemini/gemini_wire_model.hpp"
#include "agent/ai/merge_model_headers.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/provider_stream.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/http_client.hpp"
#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kGeminiApi = "google-generative-ai";

// Model ids come from catalogues and settings: encoded as one path segment, an id holding
// "/", "?" or "#" cannot move the request (and its key) to another path of the host.
std::string geminiPercentEncodedSegment(std::string_view text) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string encoded;
  for (const char character : text) {
    // A plain char may be signed: byte 0xC3 would then be negative, and the shift below would give
    // a wrong index into kHex.
    const auto byte = static_cast<unsigned char>(character);
    const bool isUnreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                              (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                              byte == '_' || byte == '~';
    if (isUnreserved) {
      encoded += character;
      continue;
    }
    // The high four bits give the first digit and the low four the second: "/" is 0x2F and becomes
    // "%2F". Text outside ASCII is encoded byte by byte, so "é" in UTF-8 becomes "%C3%A9".
    encoded += '%';
    encoded += kHex[byte >> 4];
    encoded += kHex[byte & 0x0F];
  }
  return encoded;
}

}  // namespace

GeminiProvider::GeminiProvider(std::shared_ptr<AuthStorageProtocol> auth,
                               std::shared_ptr<platform::HttpClient> http, std::string baseUrl,
                               std::string providerId, std::map<std::string, std::string> headers)
    : auth_(std::move(auth)),
      http_(std::move(http)),
      defaultBaseUrl_(std::move(baseUrl)),
      providerId_(std::move(providerId)),
      extraHeaders_(std::move(headers)) {}

std::string GeminiProvider::api() const { return std::string(kGeminiApi); }

AssistantMessageStream GeminiProvider::stream(const Model& model, const Context& context,
                                              const StreamOptions& options) {
  auto apiKey = auth_->getApiKey(model.provider);
  // A blank key counts as missing and throws before a stream exists. Trimming serves only this
  // test; the key is passed on as the store gave it.
  if (!apiKey || platform::trimWhitespace(*apiKey).empty()) {
    throw AgentError::auth(AuthFailure::missing());
  }

  GeminiCall call;
  call.service = GeminiService::geminiApi;
  call.model = model;
  call.wireModelId = geminiWireModelId(model.id);
  // The reply is named after the model's provider; the provider's own id stands in only when the
  // model names none.
  call.providerId = model.provider.empty() ? providerId_ : model.provider;
  call.credential = std::move(*apiKey);
  // Only the model id is encoded, so the ":" before the method name stays literal:
  // "google/gemini-x" gives "/models/gemini-x:streamGenerateContent?alt=sse". The query asks for
  // the reply as server-sent events.
  auto url = geminiTrimmedBaseUrl(model.baseUrl.empty() ? defaultBaseUrl_ : model.baseUrl) +
             "/models/" + geminiPercentEncodedSegment(call.wireModelId) +
             ":streamGenerateContent?alt=sse";
  auto request = buildGeminiRequest(model, context, options);
  auto headers = mergeModelHeaders(extraHeaders_, model.headers);

  // The callable is mutable because it fills call.request and moves `url` away, so it is good for
  // a single run.
  return startProviderStream(
      calls_, options,
      [call = std::move(call), url = std::move(url), request = std::move(request),
       headers = std::move(headers), http = http_](const ProviderEventSink& sink,
                                                   platform::CancellationSignal& signal) mutable {
        // Built before the next statement moves `url` out; composed later, the message could lose
        // the address.
        const auto invalidUrl = "invalid Gemini URL: " + url;
        // The key is copied into its header, not moved, because call.credential is still needed to
        // keep it out of error texts.
        call.request = makeGeminiHttpRequest(
            std::move(url), {"x-goog-api-key", call.credential}, headers,
            platform::dumpJson(platform::encode(request)),
            "The Gemini base URL must use https (plain http only to this computer): refusing to "
            "send the API key",
            invalidUrl);
        std::optional<GeminiReplyHandler> handler;
        runGeminiStream(call, *http, sink, handler, signal);
      });
}

}  // namespace brivel::agent
