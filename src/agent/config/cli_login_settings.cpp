/*
 * Converts the command-line login settings to and from JSON, storing only what departs from the
 * built-in defaults. Writing and reading rely on each other: a key left out on writing is filled
 * with the default on reading, so the key names in both functions must match.
 */
#include "agent/config/cli_login_settings.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// A value equal to the default is not stored even if it was set on purpose, so it follows the
// default should that change. An empty text differs from a non-empty default and is written.
void setUnlessDefault(Json& json, std::string_view key, const std::string& value,
                      std::string_view defaultValue) {
  if (value != defaultValue) platform::set(json, key, value);
}

}  // namespace

void to_json(Json& json, const CLILoginSettings& settings) {
  using Defaults = CLILoginSettings;
  // Starts from an empty object, so settings that are all default still give an object, which
  // from_json requires.
  json = Json::object();
  setUnlessDefault(json, "codex_client_id", settings.codexClientID, Defaults::kDefaultCodexClientID);
  setUnlessDefault(json, "codex_token_url", settings.codexTokenURL, Defaults::kDefaultCodexTokenURL);
  setUnlessDefault(json, "gemini_client_id", settings.geminiClientID,
                   Defaults::kDefaultGeminiClientID);
  setUnlessDefault(json, "gemini_client_secret", settings.geminiClientSecret,
                   Defaults::kDefaultGeminiClientSecret);
  setUnlessDefault(json, "google_token_url", settings.googleTokenURL,
                   Defaults::kDefaultGoogleTokenURL);
  setUnlessDefault(json, "code_assist_url", settings.codeAssistURL,
                   Defaults::kDefaultCodeAssistURL);
}

void from_json(const Json& json, CLILoginSettings& settings) {
  platform::requireObject(json);
  // A throwaway copy of the defaults: each of its fields is moved from once, so none is read after
  // its move.
  CLILoginSettings defaults;
  settings.codexClientID =
      platform::valueOr<std::string>(json, "codex_client_id", std::move(defaults.codexClientID));
  settings.codexTokenURL =
      platform::valueOr<std::string>(json, "codex_token_url", std::move(defaults.codexTokenURL));
  settings.geminiClientID =
      platform::valueOr<std::string>(json, "gemini_client_id", std::move(defaults.geminiClientID));
  settings.geminiClientSecret = platform::valueOr<std::string>(
      json, "gemini_client_secret", std::move(defaults.geminiClientSecret));
  settings.googleTokenURL =
      platform::valueOr<std::string>(json, "google_token_url", std::move(defaults.googleTokenURL));
  settings.codeAssistURL =
      platform::valueOr<std::string>(json, "code_assist_url", std::move(defaults.codeAssistURL));
}

}  // namespace brivel::agent
