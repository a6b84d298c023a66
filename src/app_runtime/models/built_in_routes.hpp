#pragma once

#include <map>
#include <string>
#include <string_view>

#include "agent/ai/route.hpp"

namespace brivel::runtime {

/// The seven routes the app knows, keyed by route id ("brivel", "anthropic", "openai",
/// "google", "openrouter", "openai-codex", "google-code-assist"). Built once on first use,
/// immutable afterwards; readable from any thread.
class BuiltInRoutes final {
 public:
  BuiltInRoutes() = delete;

  /// The hosted service's origin: the base of its AI endpoint, of its model list and of the
  /// "HTTP-Referer" header.
  static constexpr std::string_view kHostedOrigin = "https://brivel.ai";
  static constexpr std::string_view kAnthropicBaseUrl = "https://api.anthropic.com/v1";
  static constexpr std::string_view kOpenAIBaseUrl = "https://api.openai.com/v1";
  static constexpr std::string_view kGeminiBaseUrl =
      "https://generativelanguage.googleapis.com/v1beta";
  static constexpr std::string_view kOpenRouterBaseUrl = "https://openrouter.ai/api/v1";
  static constexpr std::string_view kCodexBaseUrl = "https://chatgpt.com/backend-api/codex";
  static constexpr std::string_view kCodeAssistBaseUrl = "https://cloudcode-pa.googleapis.com";

  [[nodiscard]] static const std::map<std::string, agent::RouteSpec>& shared();
};

}  // namespace brivel::runtime
