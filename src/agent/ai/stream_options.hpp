#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "agent/ai/cache_retention.hpp"
#include "agent/ai/provider_response_meta.hpp"
#include "agent/ai/transport.hpp"
#include "agent/messages/json_value.hpp"
#include "agent/messages/reasoning_level.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

/// The per-request options of a model call. Every option except `signal` starts absent, and an
/// absent option means the provider's own default or no such setting. A plain value made per
/// request; the two hooks may be called from the provider's own thread.
struct StreamOptions {
  std::optional<double> temperature{};
  /// Upper limit of output tokens of the reply.
  std::optional<int64_t> maxTokens{};
  /// The run's cancellation signal; required, never null. Providers test it before sending
  /// and while reading, and stop their request once it fires.
  std::shared_ptr<platform::CancellationSignal> signal{};
  /// The credential of this request: an API key or an access token.
  std::optional<std::string> apiKey{};
  std::optional<Transport> transport{};
  std::optional<CacheRetention> cacheRetention{};
  /// The agent session that makes the request.
  std::optional<std::string> sessionId{};
  /// Hook on the request body: given the body, gives the body to send. Empty when absent.
  std::function<JSONValue(JSONValue)> onPayload{};
  /// Hook on the response's status and headers. Empty when absent.
  std::function<void(const ProviderResponseMeta&)> onResponse{};
  /// Extra request headers.
  std::optional<std::map<std::string, std::string>> headers{};
  std::optional<int64_t> timeoutMs{};
  std::optional<int64_t> maxRetries{};
  /// The longest wait before a retry, in milliseconds.
  std::optional<int64_t> maxRetryDelayMs{};
  std::optional<JSONValue> metadata{};
  /// The reasoning effort asked for.
  std::optional<ReasoningLevel> reasoning{};
};

}  // namespace brivel::agent
