#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Where the command-line logins renew their tokens and find the Code Assist project, and as
/// which OAuth client they renew them: the installed-application clients of OpenAI's Codex and
/// Google's Gemini command-line tools, whose logins these are. Kept in the settings document
/// (under "cli_logins") so that none of it is fixed in the program: a changed client or a
/// test server is a settings change. Every field is always present; a stored object's missing
/// keys take the defaults, and only values that differ from the defaults are written back.
///
/// The client secret is the public secret of an installed application, not the user's; it is
/// still never logged or put in an error text.
struct CLILoginSettings {
  /// The keys this record reads and writes inside its object.
  static constexpr std::array<std::string_view, 6> ownedKeys = {
      "codex_client_id",      "codex_token_url",  "gemini_client_id",
      "gemini_client_secret", "google_token_url", "code_assist_url"};

  static constexpr std::string_view kDefaultCodexClientID = "app_Qw3rTz8KpLm2VnYx6BcDhJsU";
  static constexpr std::string_view kDefaultCodexTokenURL = "https://auth.openai.com/oauth/token";
  static constexpr std::string_view kDefaultGeminiClientID =
      "407319926158-k2jw7vq4xmz0ltc8uy5gnbe1hs6rpa3d.apps.googleusercontent.com";
  static constexpr std::string_view kDefaultGeminiClientSecret =
      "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";
  static constexpr std::string_view kDefaultGoogleTokenURL = "https://oauth2.googleapis.com/token";
  /// The Code Assist service's origin; the discovery call appends its own path.
  static constexpr std::string_view kDefaultCodeAssistURL = "https://cloudcode-pa.googleapis.com";

  /// Sent as "client_id" when the Codex login is refreshed.
  std::string codexClientID = std::string(kDefaultCodexClientID);
  /// The OpenAI OAuth token endpoint, path "/oauth/token" included.
  std::string codexTokenURL = std::string(kDefaultCodexTokenURL);
  /// Sent as "client_id" and "client_secret" when the Gemini login is refreshed.
  std::string geminiClientID = std::string(kDefaultGeminiClientID);
  std::string geminiClientSecret = std::string(kDefaultGeminiClientSecret);
  /// Google's OAuth 2.0 token endpoint, path "/token" included.
  std::string googleTokenURL = std::string(kDefaultGoogleTokenURL);
  std::string codeAssistURL = std::string(kDefaultCodeAssistURL);

  bool operator==(const CLILoginSettings&) const = default;
};

/// Writes only the keys whose value differs from the default.
void to_json(Json& json, const CLILoginSettings& settings);
void from_json(const Json& json, CLILoginSettings& settings);

}  // namespace brivel::agent
