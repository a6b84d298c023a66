/*
 * Wraps a Gemini request in the Code Assist envelope and turns the reply into an event stream.
 * stream() prepares the URL, request and headers in the caller's thread, then hands them to a
 * producer thread that resolves the session, completes the HTTP request and runs the exchange. The
 * session has to come first on that thread, because both the bearer header and the body's project
 * are taken from it.
 */
#include "agent/provider/gemini/google_cca_provider.hpp"

#include <optional>
#include <utility>

#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/ai/merge_model_headers.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/provider_stream.hpp"
#include "agent/provider/gemini/gemini_request_builder.hpp"
#include "agent/provider/gemini/gemini_stream_runner.hpp"
#include "agent/provider/gemini/gemini_wire_model.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/http_client.hpp"
#include "platform/json_coding.hpp"
#include "platform/uuid.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kGoogleCcaApi = "google-cca";
constexpr std::string_view kGoogleCcaPath = "/v1internal:streamGenerateContent?alt=sse";

std::string googleCcaBody(const GoogleCodeAssistSession& session, const std::string& wireModelId,
                          const GenerateContentRequest& request) {
  auto body = Json::object();
  platform::set(body, "project", session.projectID);
  platform::set(body, "model", wireModelId);
  platform::set(body, "request", request);
  // Made anew on each call, so two requests with the same content still differ in this member.
  platform::set(body, "user_prompt_id", platform::newUuidV4());
  return platform::dumpJson(body);
}

}  // namespace

GoogleCcaProvider::GoogleCcaProvider(std::shared_ptr<AuthStorageProtocol> auth,
                                     std::shared_ptr<platform::HttpClient> http,
                                     GoogleCodeAssistSessionResolver sessionResolver,
                                     std::string baseUrl,
                                     std::map<std::string, std::string> headers)
    : auth_(std::move(auth)),
      http_(std::move(http)),
      sessionResolver_(std::move(sessionResolver)),
      defaultBaseUrl_(std::move(baseUrl)),
      extraHeaders_(std::move(headers)) {}

std::string GoogleCcaProvider::api() const { return std::string(kGoogleCcaApi); }

AssistantMessageStream GoogleCcaProvider::stream(const Model& model, const Context& context,
                                                 const StreamOptions& options) {
  GeminiCall call;
  call.service = GeminiService::codeAssist;
  call.model = model;
  call.wireModelId = geminiWireModelId(model.id);
  call.providerId = std::string(kProviderId);
  // A non-empty base URL on the model replaces the provider's. The path brings its own leading
  // "/", so the base is trimmed first to avoid a doubled one.
  auto url = geminiTrimmedBaseUrl(model.baseUrl.empty() ? defaultBaseUrl_ : model.baseUrl) +
             std::string(kGoogleCcaPath);
  // Built here, while the references to model, context and options are certain to be valid; the
  // closure below captures none of them.
  auto request = buildGeminiRequest(model, context, options);
  auto headers = mergeModelHeaders(extraHeaders_, model.headers);

  // The closure copies the shared pointers and the resolver instead of capturing `this`. It is
  // mutable because it writes into `call` and moves `url` out, so it can serve one run only.
  return startProviderStream(
      calls_, options,
      [call = std::move(call), url = std::move(url), request = std::move(request),
       headers = std::move(headers), auth = auth_, http = http_, resolver = sessionResolver_](
          const ProviderEventSink& sink, platform::CancellationSignal& signal) mutable {
        // Declared outside the try so that the catch can tell whether runGeminiStream had already
        // set it.
        std::optional<GeminiReplyHandler> handler;
        // Every other failure ends the stream with its typed error, so a rate limit's wait or
        // a rejected login reaches whoever retries or signs in again.
        try {
          const auto session = resolver(*auth);
          // Copied rather than moved: the token is needed again for the header, and the session
          // for the body.
          call.credential = session.accessToken;
          call.request = makeGeminiHttpRequest(
              std::move(url), {"Authorization", "Bearer " + session.accessToken}, headers,
              googleCcaBody(session, call.wireModelId, request),
              "The Code Assist base URL must use https (plain http only to this computer): "
              "refusing to send the access token",
              "invalid CCA URL");
          runGeminiStream(call, *http, sink, handler, signal);
        } catch (const platform::CancellationError&) {
          // With a reply under way only the consumer's leaving cancels: no one is listening.
          if (!handler) emitGeminiAborted(call, sink);
        }
      });
}

}  // namespace brivel::agent
