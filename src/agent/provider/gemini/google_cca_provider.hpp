#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "agent/ai/provider_call_threads.hpp"
#include "agent/ai/stream_provider.hpp"
#include "agent/provider/auth/google_code_assist_session.hpp"

namespace brivel::platform {
class HttpClient;
}

namespace brivel::agent {

class AuthStorageProtocol;

/// Finds the access token and cloud project of one Code Assist request. Called on the
/// request's own thread, possibly on several at once; may block (a token refresh, project
/// discovery) and throws AgentError when there is no usable login.
using GoogleCodeAssistSessionResolver =
    std::function<GoogleCodeAssistSession(AuthStorageProtocol& auth)>;

/// The provider for Google Code Assist, registered under "google-cca"; its replies carry the
/// api "google-generate-content" and the provider "google-code-assist". Shared
/// (std::shared_ptr) through the stream registry; stream() may be called from any number of
/// threads at once.
///
/// stream() never fails and never waits for the network: the session is resolved, the request
/// sent and the reply read on a producer thread of its own. A failure ends the stream with its
/// AgentError (a resolver's other errors as unknown network failures), after the events of the
/// reply so far, as the Gemini API provider's do; a cancellation before the reply began gives
/// a lone `done(aborted)`. Nothing is retried and no token refreshed here. Destroying the
/// provider cancels the calls still running and waits for their threads.
class GoogleCcaProvider final : public StreamProvider {
 public:
  static constexpr std::string_view kDefaultBaseUrl = "https://cloudcode-pa.googleapis.com";
  static constexpr std::string_view kProviderId = "google-code-assist";

  /// `sessionResolver` is asked with `auth` once per request. `headers` are added to every
  /// request; a model's own headers win over them.
  GoogleCcaProvider(std::shared_ptr<AuthStorageProtocol> auth,
                    std::shared_ptr<platform::HttpClient> http,
                    GoogleCodeAssistSessionResolver sessionResolver,
                    std::string baseUrl = std::string(kDefaultBaseUrl),
                    std::map<std::string, std::string> headers = {});

  /// "google-cca".
  [[nodiscard]] std::string api() const override;

  /// The request goes to the base URL (the model's, else the provider's; trailing "/"
  /// removed) + "/v1internal:streamGenerateContent?alt=sse" with the token as a bearer, and
  /// holds {"project", "model", "request", "user_prompt_id"}: the session's project, the
  /// model id without a leading "google/", the Gemini request and a fresh lower-case UUID.
  [[nodiscard]] AssistantMessageStream stream(const Model& model, const Context& context,
                                              const StreamOptions& options) override;

 private:
  std::shared_ptr<AuthStorageProtocol> auth_;
  std::shared_ptr<platform::HttpClient> http_;
  GoogleCodeAssistSessionResolver sessionResolver_;
  std::string defaultBaseUrl_;
  std::map<std::string, std::string> extraHeaders_;
  // Last: its destructor stops and joins the calls, which use the members above.
  ProviderCallThreads calls_;
};

}  // namespace brivel::agent
