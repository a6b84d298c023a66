#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "agent/ai/provider_call_threads.hpp"
#include "agent/provider/responses/responses_call.hpp"
#include "agent/ai/stream_provider.hpp"

namespace brivel::platform {
class HttpClient;
}

namespace brivel::agent {

class AuthStorageProtocol;

/// The provider for the OpenAI Responses API and Responses-compatible routes (those that
/// report each reply's cost), registered under "openai-responses". The app creates one at
/// start-up and shares it (std::shared_ptr) through the stream registry; stream() may be
/// called from any number of threads at once.
///
/// Each call looks up the key of the model's provider in the caller's thread, builds the
/// request, and runs the exchange on a producer thread of its own that alone fills the
/// returned stream. Cancelling the call's signal, or dropping the stream's receiver, drops
/// the transfer at once. Destroying the provider cancels the calls still running and waits
/// for their threads.
class OpenAIResponsesProvider final : public StreamProvider {
 public:
  static constexpr std::string_view kApi = "openai-responses";

  OpenAIResponsesProvider(std::shared_ptr<AuthStorageProtocol> auth,
                          std::shared_ptr<platform::HttpClient> http);

  /// "openai-responses".
  [[nodiscard]] std::string api() const override;
  /// "openai-responses"; messages carry the model's own provider id instead.
  [[nodiscard]] std::string providerId() const;

  /// Throws only before the stream exists: what the credential store throws, and
  /// AgentError::auth(missing) ("Authentication required") when it has no key for
  /// `model.provider` or only a blank one. The model's base URL is used as it is; every
  /// later failure ends the stream instead.
  [[nodiscard]] AssistantMessageStream stream(const Model& model, const Context& context,
                                              const StreamOptions& options) override;

 private:
  std::shared_ptr<AuthStorageProtocol> auth_;
  std::shared_ptr<platform::HttpClient> http_;
  // Last: its destructor stops and joins the calls, which use the client above.
  ProviderCallThreads calls_;
};

/// Runs `call` on a producer thread of `calls` and returns its event stream: the one way both
/// Responses providers start an exchange. A consumer that drops the stream stops the call.
[[nodiscard]] AssistantMessageStream startResponsesCall(ProviderCallThreads& calls,
                                                        std::shared_ptr<platform::HttpClient> http,
                                                        ResponsesCall call,
                                                        const StreamOptions& options);

/// The key of `provider` from `auth`, or AgentError::auth(missing) when there is none or only
/// a blank one; the key is returned exactly as stored.
[[nodiscard]] std::string requireResponsesCredential(AuthStorageProtocol& auth,
                                                     const std::string& provider);

}  // namespace brivel::agent
