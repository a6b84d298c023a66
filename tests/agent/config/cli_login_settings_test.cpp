/*
 * Checks the cli_logins section of the settings document in both directions. Decoding fills absent
 * or null keys with built-in defaults, and encoding leaves out values equal to them, so a decoded
 * document that overrides one key is written back with that key alone.
 */
#include "agent/config/cli_login_settings.hpp"

#include <gtest/gtest.h>

#include "agent/config/settings.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

TEST(CLILoginSettings, MissingKeysTakeDefaultsAndOnlyChangedOnesAreWritten) {
  const auto settings = platform::decode<Settings>(platform::parseJson(
      R"({"cli_logins":{"google_token_url":"http://127.0.0.1:9/token","gemini_client_secret":null}})"));
  ASSERT_TRUE(settings.cliLogins);
  CLILoginSettings expected;
  expected.googleTokenURL = "http://127.0.0.1:9/token";
  EXPECT_EQ(*settings.cliLogins, expected);
  // The key is present but null, which counts as absent.
  EXPECT_EQ(settings.cliLogins->geminiClientSecret, CLILoginSettings::kDefaultGeminiClientSecret);

  // The defaults, the client secret among them, never reach the settings file.
  EXPECT_EQ(platform::encode(settings),
            platform::parseJson(R"({"cli_logins":{"google_token_url":"http://127.0.0.1:9/token"}})"));
  // With nothing changed the section encodes as an empty object.
  EXPECT_EQ(platform::encode(CLILoginSettings{}), platform::parseJson("{}"));
}

TEST(CLILoginSettings, MistypedValueRejectsTheDocument) {
  // A number where a string belongs fails the decode of the whole Settings, not just of this
  // section.
  EXPECT_THROW((void)platform::decode<Settings>(
                   platform::parseJson(R"({"cli_logins":{"codex_client_id":5}})")),
               platform::JsonDecodingError);
}

}  // namespace
}  // namespace brivel::agent
