#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "agent/ai/provider_call_threads.hpp"
#include "agent/ai/stream_provider.hpp"

namespace brivel::platform {
class HttpClient;
}

namespace brivel::agent {

class AuthStorageProtocol;

/// The provider for the ChatGPT backend's Codex endpoint, registered under
/// "openai-codex-responses": the Responses protocol authorised with the login of OpenAI's
/// Codex command-line tool, which the credential store gives under the model's provider id
/// ("openai-codex" on the built-in route). Messages are labelled "openai-responses" and
/// "openai-codex". Shared like every provider; stream() may be called from any number of
/// threads at once, and destroying the provider cancels and joins the calls still running.
class CodexProvider final : public StreamProvider {
 public:
  static constexpr std::string_view kApi = "openai-codex-responses";
  static constexpr std::string_view kProviderId = "openai-codex";
  /// Where the Codex API lives when a model names no base URL of its own.
  static constexpr std::string_view kDefaultBaseUrl = "https://chatgpt.com/backend-api/codex";

  /// `accountId` goes out as "chatgpt-account-id" (empty is sent as empty) and `originator`
  /// as "originator".
  CodexProvider(std::shared_ptr<AuthStorageProtocol> auth,
                std::shared_ptr<platform::HttpClient> http, std::string accountId,
                std::string originator, std::string baseUrl = std::string(kDefaultBaseUrl));

  /// "openai-codex-responses".
  [[nodiscard]] std::string api() const override;
  /// "openai-codex".
  [[nodiscard]] std::string providerId() const;

  /// Throws only before the stream exists: what the credential store throws, and
  /// AgentError::auth(missing) ("Authentication required") when it has no token for
  /// `model.provider` or only a blank one. A leading "openai/" is dropped from the model id,
  /// the body never carries a maximum of output tokens, and the cost is always computed from
  /// the model's prices.
  [[nodiscard]] AssistantMessageStream stream(const Model& model, const Context& context,
                                              const StreamOptions& options) override;

 private:
  std::shared_ptr<AuthStorageProtocol> auth_;
  std::shared_ptr<platform::HttpClient> http_;
  std::string accountId_;
  std::string originator_;
  std::string defaultBaseUrl_;
  // Last: its destructor stops and joins the calls, which use the client above.
  ProviderCallThreads calls_;
};

}  // namespace brivel::agent
