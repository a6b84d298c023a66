#include "agent/provider/auth/cli/codex_cli_auth.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/errors/agent_error.hpp"
#include "agent/provider/auth/cli/cli_login_test_support.hpp"
#include "platform/http/curl_http_client.hpp"

namespace brivel::agent {
namespace {

using test::makeJwt;
using test::makeJwtExpiringAt;
using test::rejectedMessage;

class CodexCLIAuthTest : public ::testing::Test {
 protected:
  // The body runs after every member is constructed, so endpoint_ can already give its URL here.
  CodexCLIAuthTest() { settings_.codexTokenURL = endpoint_.url(); }

  // Both arguments are pasted into the JSON unescaped. extraTokens lands inside the "tokens"
  // object right after "id_token", so it must begin with a comma, as in `,"account_id":"acct"`.
  void writeLogin(const std::string& accessToken, const std::string& extraTokens = "") {
    test::writeText(path_, R"({"OPENAI_API_KEY":null,"tokens":{"access_token":")" + accessToken +
                               R"(","refresh_token":"r","id_token":"old-id")" + extraTokens +
                               R"(},"last_refresh":"2025-01-01T00:00:00Z"})");
  }

  Credential fresh(bool forceRefresh = false) {
    return CodexCLIAuth::fresh(http_, settings_, path_, forceRefresh);
  }

  // home_ must stay above path_: members initialise in declaration order, and path_ is derived
  // from home_.
  test::TempRoot home_;
  std::filesystem::path path_ = CodexCLIAuth::defaultPath(home_.path());
  test::FakeTokenEndpoint endpoint_{"/oauth/token"};
  CLILoginSettings settings_;
  platform::CurlHttpClient http_;
  // Sampled once per test, so expiries built from it drift closer as the test runs; the offsets
  // used stay well clear of the sixty-second limit.
  int64_t now_ = CodexCLIAuth::nowSeconds();
};

TEST_F(CodexCLIAuthTest, ValidTokenIsReturnedAsReadWithoutARequest) {
  const auto token = makeJwtExpiringAt(now_ + 600);
  writeLogin(token);
  // The file is compact and unsorted, so even a rewrite with the same values would change its text
  // and fail the last check.
  const auto before = test::readText(path_);
  EXPECT_EQ(fresh(), Credential::oauth(token, "r", now_ + 600));
  EXPECT_TRUE(endpoint_.requests().empty());
  EXPECT_EQ(test::readText(path_), before);
}

TEST_F(CodexCLIAuthTest, ExpiringTokenIsRefreshedAndWrittenBackKeepingEverythingElse) {
  // Thirty seconds left is inside the sixty-second margin, so the refresh happens without being
  // forced.
  writeLogin(makeJwtExpiringAt(now_ + 30), R"(,"account_id":"acct")");
  std::filesystem::permissions(path_, std::filesystem::perms(0644));
  const auto renewed = makeJwtExpiringAt(now_ + 3600);
  // A null refresh_token counts as not sent: the old "r" must survive in both the credential and
  // the file, as must the id_token the reply omits.
  endpoint_.answer(200, R"({"access_token":")" + renewed + R"(","refresh_token":null})");

  EXPECT_EQ(fresh(), Credential::oauth(renewed, "r", now_ + 3600));

  const auto requests = endpoint_.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].contentType, "application/json");
  // Compared as parsed JSON, so the order of the keys in the request does not matter.
  EXPECT_EQ(nlohmann::json::parse(requests[0].body),
            nlohmann::json::parse(R"({"client_id":")" + settings_.codexClientID +
                                  R"(","grant_type":"refresh_token","refresh_token":"r"})"));

  const auto written = test::readText(path_);
  const auto expected = nlohmann::json::parse(
      R"({"OPENAI_API_KEY":null,"last_refresh":"2025-01-01T00:00:00Z","tokens":{"access_token":")" +
      renewed + R"(","account_id":"acct","id_token":"old-id","refresh_token":"r"}})");
  EXPECT_EQ(written, expected.dump(2) + "\n");  // sorted keys, pretty-printed
  EXPECT_EQ(test::fileMode(path_), 0600);
}

TEST_F(CodexCLIAuthTest, ForcedRefreshRenewsAValidToken) {
  writeLogin(makeJwtExpiringAt(now_ + 7200));
  // "a2" is not a JSON Web Token, so no expiry can be read from it and the credential carries 0.
  endpoint_.answer(200, R"({"access_token":"a2","refresh_token":"r2","id_token":"id2"})");
  EXPECT_EQ(fresh(true), Credential::oauth("a2", "r2", 0));
  EXPECT_EQ(endpoint_.requests().size(), 1U);
  EXPECT_EQ(CodexCLIAuth::load(path_), Credential::oauth("a2", "r2", 0));
}

TEST_F(CodexCLIAuthTest, TokenWithoutReadableExpiryIsRefreshedOnEveryCall) {
  writeLogin("opaque");
  // An empty object is an accepted reply that renews nothing, so "opaque" stays with expiry 0.
  // That counts as expiring, hence the second call posts again and gets the same queued answer.
  endpoint_.answer(200, "{}");
  EXPECT_EQ(fresh(), Credential::oauth("opaque", "r", 0));
  EXPECT_EQ(fresh(), Credential::oauth("opaque", "r", 0));
  EXPECT_EQ(endpoint_.requests().size(), 2U);
}

// The HTTP messages carry only the status, not the reply's body. An access_token of the wrong type
// is a decode error, whereas a missing one is accepted.
TEST_F(CodexCLIAuthTest, FailuresLeaveTheFileUntouched) {
  const struct {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {401, R"({"error":"invalid_grant"})", "OAuth refresh HTTP 401"},
      {400, "", "OAuth refresh HTTP 400"},
      {200, R"({"access_token":5})", "OAuth refresh decode error"},
      {200, "not json", "OAuth refresh decode error"},
      {200, "[]", "OAuth refresh decode error"},
  };
  // Already expired, and no failure changes the file, so every pass of the loop starts from the
  // same state and sends its own request.
  writeLogin(makeJwtExpiringAt(now_ - 10));
  const auto before = test::readText(path_);
  for (const auto& c : cases) endpoint_.answer(c.status, c.body);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + " " + c.body);
    EXPECT_EQ(rejectedMessage([&] { (void)fresh(); }), c.message);
    EXPECT_EQ(test::readText(path_), before);
  }
}

TEST_F(CodexCLIAuthTest, MalformedFileIsRefusedBeforeAnyRequest) {
  const std::string files[] = {
      R"({"tokens":{"access_token":"a"}})",
      R"({"tokens":{"access_token":"a","refresh_token":7}})",
      R"({"tokens":[]})",
      R"({"tokens":null})",
      "[]",
      "not json",
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    test::writeText(path_, file);
    // Forcing rules out an early return for a token that is still good, so the empty request list
    // shows that the file is checked before anything is sent.
    EXPECT_EQ(rejectedMessage([&] { (void)fresh(true); }), "Codex CLI credentials malformed");
  }
  EXPECT_TRUE(endpoint_.requests().empty());
}

TEST_F(CodexCLIAuthTest, NoFileIsAMissingLogin) {
  try {
    (void)fresh();
    FAIL() << "no error";
  } catch (const AgentError& error) {
    ASSERT_NE(error.getIf<AuthFailure>(), nullptr);
    EXPECT_EQ(error.getIf<AuthFailure>()->kind(), AuthFailure::Kind::missing);
  }
}

TEST_F(CodexCLIAuthTest, TokenIsNeverSentInTheClear) {
  // The opaque token needs a refresh, so the call gets as far as judging the URL. The expected
  // kind is providerInvalid, not an auth failure.
  writeLogin("opaque");
  settings_.codexTokenURL = "http://example.com/oauth/token";
  try {
    (void)fresh();
    FAIL() << "no error";
  } catch (const AgentError& error) {
    EXPECT_EQ(error.kind(), AgentError::Kind::providerInvalid);
  }
}

TEST(CodexCLIAuth, ExpiryClaimOfTheAccessToken) {
  // Fractions are cut toward zero, so -5.5 gives -5, not -6. Numbers beyond int64_t and numbers in
  // strings give no expiry. For the padding cases, `{"exp":12}` is 10 bytes and encodes to 14
  // characters (remainder 2), while `{"exp":123}` is 11 bytes and encodes to 15 (remainder 3). The
  // last case shows that the signature part may be absent.
  const struct {
    std::string token;
    std::optional<int64_t> exp;
  } cases[] = {
      {makeJwt(R"({"exp":1700000000})"), 1700000000},
      {makeJwt(R"({"exp":1700000000.9})"), 1700000000},
      {makeJwt(R"({"exp":-5.5})"), -5},
      {makeJwt(R"({"exp":"1700000000"})"), std::nullopt},
      {makeJwt(R"({"exp":1e300})"), std::nullopt},
      {makeJwt(R"({"exp":18446744073709551615})"), std::nullopt},
      {makeJwt(R"({"sub":"x"})"), std::nullopt},
      {makeJwt(R"([1])"), std::nullopt},
      // Payload lengths leaving a remainder of 2 and 3 decode once padded.
      {makeJwt(R"({"exp":123})"), 123},
      {makeJwt(R"({"exp":12})"), 12},
      // A remainder of 1 cannot be base64.
      {"h.eyJleHAiOjF9x.s", std::nullopt},
      {"h..s", std::nullopt},
      {"plain", std::nullopt},
      {"h.eyJleHAiOjF9", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(CodexCLIAuth::jwtExpClaim(c.token), c.exp);
  }
}

TEST(CodexCLIAuth, RefreshesWithinSixtySecondsOfExpiry) {
  // The limit is inclusive: 1060 - 1000 is exactly 60 and refreshes, 61 does not. An expiry of 0,
  // used when none is readable, is always in the past.
  EXPECT_TRUE(CodexCLIAuth::isExpiring(1060, 1000));
  EXPECT_FALSE(CodexCLIAuth::isExpiring(1061, 1000));
  EXPECT_TRUE(CodexCLIAuth::isExpiring(0, 1000));
}

}  // namespace
}  // namespace brivel::agent
