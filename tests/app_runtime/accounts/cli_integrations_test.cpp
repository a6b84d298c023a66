/*
 * Checks how logins of the Codex and Gemini command-line tools are detected from files in a
 * temporary home directory. Each test writes the files, calls verify or refresh, and compares the
 * status that is returned or published. For Codex the email and plan come from the JSON payload
 * inside the access token. The switches that turn a provider off live in preferences as one
 * comma-separated string, and changing one starts a callback on the hand-driven queue, which has
 * to be drained before the callback's effects show.
 */
#include "app_runtime/accounts/cli_integrations.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app_runtime/support/preferences.hpp"
#include "platform/base64.hpp"
#include "support/manual_main_queue.hpp"

namespace brivel::runtime {
namespace {

namespace fs = std::filesystem;

constexpr auto kCodex = CLIIntegrationProvider::codex;
constexpr auto kGemini = CLIIntegrationProvider::gemini;

// Switches standard base64 to the URL alphabet and drops the padding, the form in which token
// payloads are written. The reader therefore has to work out the missing padding from the length.
std::string base64Url(std::string_view bytes) {
  auto text = platform::encodeBase64(bytes);
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  text.erase(std::remove(text.begin(), text.end(), '='), text.end());
  return text;
}

// Only the middle piece varies; the first and last are fixed text, so the tests depend on the
// payload alone.
std::string tokenWithPayload(std::string_view payload) {
  return "eyJhbGciOiJub25lIn0." + std::string(payload) + ".sig";
}

// Points the integrations at a temporary home, so the logins of whoever runs the tests are neither
// read nor changed.
class CLIIntegrationsTest : public ::testing::Test {
 protected:
  CLIIntegrationsTest()
      : home_(fs::temp_directory_path() /
              ("brivel-cli-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        preferences_(std::make_shared<Preferences>(home_ / "config" / "preferences.json")) {
    fs::remove_all(home_);
    fs::create_directories(home_);
    integrations_ = std::make_unique<CLIIntegrations>(
        CLIIntegrations::Options{.home = home_, .codexClaimsOrigin = "https://api.example.test"},
        preferences_, queue_.executor());
  }
  ~CLIIntegrationsTest() override { fs::remove_all(home_); }

  void writeFile(const std::string& relative, const std::string& bytes) {
    fs::create_directories((home_ / relative).parent_path());
    // Replaces any earlier content. The temporary stream closes at the end of the statement, so
    // the bytes are in the file before the next verify reads it.
    std::ofstream(home_ / relative, std::ios::binary) << bytes;
  }
  void writeCodexToken(const std::string& token) {
    // The token goes into the JSON unescaped, so it must not contain quotes or backslashes.
    writeFile(".codex/auth.json", R"({"tokens":{"access_token":")" + token + R"("}})");
  }

  fs::path home_;
  std::shared_ptr<Preferences> preferences_;
  ManualMainQueue queue_;
  std::unique_ptr<CLIIntegrations> integrations_;
};

TEST_F(CLIIntegrationsTest, CodexLoginIsReadFromItsAuthFile) {
  // The claim names start with the origin given in the fixture's options. The plan text becomes
  // "Plus Pro", a tab, then "Team_x": each word gets a capital and lower-case rest, the tab
  // separates words and is kept, and the underscore does not start a new word.
  const auto claims =
      base64Url(R"({"https://api.example.test/profile":{"email":"u@x"},)"
                R"("https://api.example.test/auth":{"chatgpt_plan_type":"plus PRO\tteam_x"}})");
  // Any string counts as a login, even an empty one or one whose payload cannot be decoded; then
  // only email and plan are missing. A token of another type, or in another place, gives the
  // default status. In "empty piece" the token has two dots in a row, and the claims are still
  // found because the empty piece is skipped.
  const struct {
    std::string name;
    std::string file;
    CLIIntegrationStatus expected;
  } cases[] = {
      {"claims",
       R"({"tokens":{"access_token":")" + tokenWithPayload(claims) + R"("}})",
       {true, true, false, "u@x", "Plus Pro\tTeam_x"}},
      {"plain key", R"({"tokens":{"access_token":"plain"}})", {true, true, false, {}, {}}},
      {"empty token", R"({"tokens":{"access_token":""}})", {true, true, false, {}, {}}},
      {"empty piece",
       R"({"tokens":{"access_token":"a..)" + claims + R"(.c"}})",
       {true, true, false, "u@x", "Plus Pro\tTeam_x"}},
      {"bad payload", R"({"tokens":{"access_token":"a.b!c.d"}})", {true, true, false, {}, {}}},
      {"tokens array", R"({"tokens":["access_token"]})", {}},
      {"no tokens", R"({"access_token":"x"})", {}},
      {"null token", R"({"tokens":{"access_token":null}})", {}},
      {"number token", R"({"tokens":{"access_token":7}})", {}},
      {"top-level array", R"([{"tokens":{"access_token":"x"}}])", {}},
      {"not json", "{", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(".codex/auth.json", c.file);
    EXPECT_EQ(integrations_->verify(kCodex), c.expected);
  }
  // Gemini was never verified here, yet it needs an entry in the map, since at throws for a
  // missing key.
  EXPECT_EQ(integrations_->statuses().value().at(kGemini), CLIIntegrationStatus::disconnected());
}

TEST_F(CLIIntegrationsTest, TokenPayloadPaddingFollowsItsLength) {
  // Payloads whose length modulo 4 is 2 and 3 decode once padded; 1 never does.
  const struct {
    // The three JSON texts have 52, 53 and 54 bytes and encode to 70, 71 and 72 characters without
    // padding, which leaves remainders of 2, 3 and 0. The last payload has 5 characters, remainder
    // 1.
    std::string payload;
    bool hasEmail;
  } cases[] = {
      {base64Url(R"({"https://api.example.test/profile":{"email":"a@b"}})"), true},
      {base64Url(R"({"https://api.example.test/profile":{"email":"a@bc"}})"), true},
      {base64Url(R"({"https://api.example.test/profile":{"email":"a@bcd"}})"), true},
      {"abcde", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload + " length " + std::to_string(c.payload.size() % 4));
    writeCodexToken(tokenWithPayload(c.payload));
    const auto status = integrations_->verify(kCodex);
    // The login is detected even when its payload cannot be decoded; only the email depends on
    // that.
    EXPECT_TRUE(status.detected);
    EXPECT_EQ(status.accountEmail.has_value(), c.hasEmail);
  }
}

TEST_F(CLIIntegrationsTest, GeminiLoginTakesTheActiveAccountWhenThere) {
  writeFile(".gemini/oauth_creds.json", R"({"access_token":""})");
  EXPECT_EQ(integrations_->verify(kGemini), (CLIIntegrationStatus{true, true, false, {}, {}}));
  // A null active account leaves the email out without affecting the login itself.
  writeFile(".gemini/google_accounts.json", R"({"active":null})");
  EXPECT_EQ(integrations_->verify(kGemini).accountEmail, std::nullopt);
  writeFile(".gemini/google_accounts.json", R"({"active":"g@x"})");
  EXPECT_EQ(integrations_->verify(kGemini), (CLIIntegrationStatus{true, true, false, "g@x", {}}));
  // The accounts file still names an active account, but without a string token there is no login,
  // so the email is not reported either.
  writeFile(".gemini/oauth_creds.json", R"({"access_token":1})");
  EXPECT_EQ(integrations_->verify(kGemini), CLIIntegrationStatus::disconnected());
}

TEST_F(CLIIntegrationsTest, RefreshAnnouncesEveryStoreAndNothingFoundIsDisconnected) {
  int announcements = 0;
  (void)integrations_->statuses().subscribe([&](const auto&) { ++announcements; });
  integrations_->refresh();
  // One announcement for each of the two providers, although neither has a login.
  EXPECT_EQ(announcements, 2);
  EXPECT_EQ(integrations_->statuses().value().at(kCodex), CLIIntegrationStatus::disconnected());
  EXPECT_EQ(integrations_->statuses().value().at(kGemini), CLIIntegrationStatus::disconnected());
}

TEST_F(CLIIntegrationsTest, SwitchesAreStoredSortedAndStartTheCallback) {
  writeCodexToken("plain");
  int callbacks = 0;
  integrations_->setDisabled(kGemini, true);  // no callback set: nothing is started
  EXPECT_EQ(queue_.drain(), 0);
  integrations_->setOnConfigChanged([&](CLIIntegrations::Completion done) {
    ++callbacks;
    done();
  });
  integrations_->setDisabled(kCodex, true);
  EXPECT_EQ(callbacks, 0) << "the callback runs in a task of its own";
  queue_.drain();
  EXPECT_EQ(callbacks, 1);
  // Gemini was switched off first, so the order shows that the list is sorted and not kept in
  // order of the calls.
  EXPECT_EQ(preferences_->string("cliIntegration.disabled"), "codex,gemini");
  // Switched off, the provider loses the first flag and gains the third, while the second still
  // says that its login was found.
  EXPECT_EQ(integrations_->statuses().value().at(kCodex),
            (CLIIntegrationStatus{false, true, true, {}, {}}));

  integrations_->setDisabled(kCodex, true);  // unchanged flag: rewritten and announced again
  queue_.drain();
  EXPECT_EQ(callbacks, 2);
  integrations_->setDisabled(kCodex, false);
  integrations_->setDisabled(kGemini, false);
  queue_.drain();
  // With the last provider switched back on the entry is removed, not stored as an empty string.
  EXPECT_EQ(preferences_->string("cliIntegration.disabled"), std::nullopt);
  EXPECT_EQ(integrations_->statuses().value().at(kCodex),
            (CLIIntegrationStatus{true, true, false, {}, {}}));

  (void)integrations_->verify(kGemini);
  // Four calls to setDisabled were made since the callback was set, so 4 means that verify added
  // none.
  queue_.drain();
  EXPECT_EQ(callbacks, 4) << "verify starts no callback";
}

TEST_F(CLIIntegrationsTest, UnknownStoredPiecesAreIgnoredAndDroppedAtTheNextWrite) {
  // Only exact names count: "Foo" is unknown, "GEMINI" has the wrong case, " gemini" has a leading
  // space, and the empty pieces at the end are skipped.
  preferences_->setString("cliIntegration.disabled", "codex,Foo,GEMINI, gemini,,");
  EXPECT_EQ(integrations_->disabledProviders(), std::set<CLIIntegrationProvider>{kCodex});
  integrations_->refresh();
  EXPECT_TRUE(integrations_->statuses().value().at(kCodex).disabled);
  EXPECT_FALSE(integrations_->statuses().value().at(kGemini).disabled);
  // Gemini was not switched off, but the call still rewrites the list from the recognised names,
  // which leaves just "codex".
  integrations_->setDisabled(kGemini, false);
  EXPECT_EQ(preferences_->string("cliIntegration.disabled"), "codex");
}

}  // namespace
}  // namespace brivel::runtime
