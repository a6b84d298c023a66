#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "agent/provider/anthropic/anthropic_request_encoder.hpp"
#include "agent/ai/provider_call_threads.hpp"
#include "agent/ai/stream_provider.hpp"

namespace brivel::platform {
class HttpClient;
}

namespace brivel::agent {

class AuthStorageProtocol;

/// The provider for the Anthropic Messages API, registered under "anthropic-messages". The
/// app creates one at start-up and shares it (std::shared_ptr) through the stream registry;
/// stream() may be called from any number of threads at once.
///
/// Each call looks up the key in the caller's thread, builds the request, and then runs the
/// exchange on a producer thread of its own that alone fills the returned stream. Cancelling
/// the call's signal, or dropping the stream's receiver, drops the transfer at once.
/// Destroying the provider cancels the calls still running and waits for their threads.
class AnthropicProvider final : public StreamProvider {
 public:
  static constexpr std::string_view kDefaultBaseUrl = "https://api.anthropic.com/v1";
  static constexpr std::string_view kDefaultProviderId = "anthropic";

  /// `headers` are added to every request; a model's own headers win over them.
  AnthropicProvider(std::shared_ptr<AuthStorageProtocol> auth,
                    std::shared_ptr<platform::HttpClient> http,
                    std::string baseUrl = std::string(kDefaultBaseUrl),
                    std::string providerId = std::string(kDefaultProviderId),
                    std::map<std::string, std::string> headers = {});

  /// "anthropic-messages".
  [[nodiscard]] std::string api() const override;
  /// The provider name handed on when the model names none.
  [[nodiscard]] const std::string& providerId() const noexcept { return providerId_; }

  /// Throws only before the stream exists: what the credential store throws, and
  /// AgentError::auth(missing) ("Authentication required") when it has no key for
  /// `model.provider` or only a blank one. Every later failure ends the stream instead.
  [[nodiscard]] AssistantMessageStream stream(const Model& model, const Context& context,
                                              const StreamOptions& options) override;

 private:
  std::shared_ptr<AuthStorageProtocol> auth_;
  std::shared_ptr<platform::HttpClient> http_;
  std::string defaultBaseUrl_;
  std::string providerId_;
  std::map<std::string, std::string> extraHeaders_;
  // Shared by the calls, which the member below joins before it goes.
  AnthropicRequestEncoder encoder_;
  // Last: its destructor stops and joins the calls, which use the client above.
  ProviderCallThreads calls_;
};

}  // namespace brivel::agent
