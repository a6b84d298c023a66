#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "agent/errors/agent_error.hpp"
#include "agent/provider/auth/auth_storage.hpp"
#include "agent/provider/auth/cli/cli_login_test_support.hpp"
#include "agent/provider/auth/cli/codex_cli_auth.hpp"
#include "agent/provider/auth/cli/gemini_cli_auth.hpp"
#include "agent/provider/auth/keychain_auth_credential_store.hpp"
#include "platform/clock.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/keychain/in_memory_keychain.hpp"

namespace brivel::agent {
namespace {

// The login files a row of the table leaves in the home directory.
enum class LoginFile { none, valid, malformed, refreshRefused };

TEST(AuthStorageWithCommandLineLogins, LookupOrder) {
  const auto now = CodexCLIAuth::nowSeconds();
  const auto validCodexToken = test::makeJwtExpiringAt(now + 3600);
  const struct {
    std::string name;
    std::string provider;
    std::optional<std::string> runtimeKey;
    std::optional<std::string> storedKey;
    LoginFile login;
    std::optional<std::string> environment;
    std::optional<std::string> fallback;
    std::optional<std::string> key;    // the answer, when there is no error
    std::optional<std::string> error;  // the error's text
  } rows[] = {
      {"run-time key first", "openai-codex", "rt", "st", LoginFile::valid, "env", "fb", "rt", {}},
      {"stored before login", "openai-codex", {}, "st", LoginFile::valid, "env", {}, "st", {}},
      {"codex login before environment", "openai-codex", {}, {}, LoginFile::valid, "env", {},
       validCodexToken, {}},
      {"gemini login before environment", "google-code-assist", {}, {}, LoginFile::valid, "env",
       {}, "gemini-access", {}},
      {"no login file: environment", "openai-codex", {}, {}, LoginFile::none, "env", "fb", "env",
       {}},
      {"no login, no environment: fallback", "google-code-assist", {}, {}, LoginFile::none, {},
       "fb", "fb", {}},
      {"nothing anywhere", "openai-codex", {}, {}, LoginFile::none, {}, {}, {}, {}},
      {"other providers have no login", "openai", {}, {}, LoginFile::valid, "env", {}, "env", {}},
      {"malformed login hides the environment", "openai-codex", {}, {}, LoginFile::malformed,
       "env", {}, {}, "Codex CLI credentials malformed"},
      {"refused refresh hides the environment", "google-code-assist", {}, {},
       LoginFile::refreshRefused, "env", {}, {}, "Google OAuth refresh HTTP 401"},
  };

  // Every refresh is refused.
  test::FakeTokenEndpoint codexEndpoint("/oauth/token");
  test::FakeTokenEndpoint googleEndpoint("/token");
  codexEndpoint.answer(401, "");
  googleEndpoint.answer(401, "");
  CLILoginSettings settings;
  settings.codexTokenURL = codexEndpoint.url();
  settings.googleTokenURL = googleEndpoint.url();

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempRoot home;

    const auto codexFile = CodexCLIAuth::defaultPath(home.path());
    const auto geminiFile = GeminiCLIAuth::defaultPath(home.path());
    const auto expiry = std::to_string(platform::currentTimeMs() + 3600000);
    switch (row.login) {
      case LoginFile::none:
        break;
      case LoginFile::valid:
        test::writeText(codexFile, R"({"tokens":{"access_token":")" + validCodexToken +
                                       R"(","refresh_token":"r"}})");
        test::writeText(geminiFile, R"({"access_token":"gemini-access","refresh_token":"r",)"
                                    R"("expiry_date":)" + expiry + "}");
        break;
      case LoginFile::malformed:
        test::writeText(codexFile, R"({"tokens":{"access_token":"a"}})");
        test::writeText(geminiFile, R"({"access_token":"a"})");
        break;
      case LoginFile::refreshRefused:
        test::writeText(codexFile, R"({"tokens":{"access_token":"opaque","refresh_token":"r"}})");
        test::writeText(geminiFile,
                        R"({"access_token":"a","refresh_token":"r","expiry_date":0})");
        break;
    }

    AuthStorage storage(
        std::make_unique<KeychainAuthCredentialStore>(
            std::make_shared<platform::InMemoryKeychain>(), "test.providers"),
        AuthStorage::commandLineLogins(std::make_shared<platform::CurlHttpClient>(), settings,
                                       home.path()),
        [&row](const std::string& provider) -> std::optional<std::string> {
          if (provider != row.provider) return std::nullopt;
          return row.environment;
        });
    if (row.fallback) {
      storage.setFallbackResolver([&row](const std::string&) { return row.fallback; });
    }
    if (row.storedKey) storage.storeAPIKey(*row.storedKey, row.provider);
    if (row.runtimeKey) storage.setRuntimeApiKey(*row.runtimeKey, row.provider);

    try {
      EXPECT_EQ(storage.resolve(row.provider), row.key);
      EXPECT_FALSE(row.error);
    } catch (const AgentError& error) {
      EXPECT_EQ(std::optional<std::string>(error.what()),
                row.error ? std::optional<std::string>(
                                AgentError::auth(AuthFailure::rejected(*row.error)).what())
                          : std::nullopt);
    }
  }
}

}  // namespace
}  // namespace brivel::agent
