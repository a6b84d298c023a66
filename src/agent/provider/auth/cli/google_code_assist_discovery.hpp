#pragma once

#include <chrono>
#include <exception>
#include <string>

namespace brivel::platform {
class HttpClient;
}

namespace brivel::agent {

struct CLILoginSettings;

/// Asks the Code Assist service which cloud project belongs to the Google account of an access
/// token: one "loadCodeAssist" call. Stateless; callable from any thread. Its only caller is
/// GoogleCodeAssistResolver, which decides when to ask, caches the answer and retries once
/// after a 401.
class GoogleCodeAssistDiscovery final {
 public:
  /// The longest wait for the connection or for more of the reply.
  static constexpr std::chrono::milliseconds kConnectTimeout = std::chrono::seconds(3);
  /// The longest the whole exchange may take.
  static constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(12);

  GoogleCodeAssistDiscovery() = delete;

  /// POSTs {"metadata":{"ideType":"IDE_UNSPECIFIED","platform":"PLATFORM_UNSPECIFIED",
  /// "pluginType":"GEMINI"}} to `settings.codeAssistURL` + "/v1internal:loadCodeAssist" with
  /// the bearer token, and gives the reply's "cloudaicompanionProject" (a string, or an object's
  /// string "id") exactly as received.
  ///
  /// Throws AgentError: network (timeout, connectionLost, dnsFailure, or unknown
  /// "loadCodeAssist: <description>") when the transfer fails; providerInvalid "loadCodeAssist
  /// returned <status>: <body>" for a status outside 200 to 299 (the body with the token
  /// redacted as in the stream errors, see redactSecret), "loadCodeAssist decode failed:
  /// <description>" for a reply that is no such document, "loadCodeAssist returned no
  /// cloudaicompanionProject" when the project is absent or blank, and the refusal of a URL that
  /// is not https (or http to this computer).
  [[nodiscard]] static std::string discoverProjectID(const std::string& accessToken,
                                                     platform::HttpClient& http,
                                                     const CLILoginSettings& settings);

  /// True exactly for the error discoverProjectID throws when the service answers 401 (an
  /// AgentError providerInvalid whose message holds "loadCodeAssist returned 401"). A
  /// replacement discoverer signals a refused token the same way.
  [[nodiscard]] static bool isUnauthorized(const std::exception_ptr& error);
};

}  // namespace brivel::agent
