/*
 * Checks how a Gemini CLI login is read, refreshed with a form post and merged back into its file,
 * using a temporary home and a token endpoint on 127.0.0.1. Each fixture test writes a login,
 * queues answers, calls fresh() and then inspects the credential, the requests and the file. The
 * file holds its expiry in milliseconds while the credential holds seconds, so the expectations
 * divide by 1000. The closing tests cover that conversion, the expiry limit and the form encoding
 * without a request.
 */
#include "agent/provider/auth/cli/gemini_cli_auth.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/errors/agent_error.hpp"
#include "agent/provider/auth/cli/cli_login_test_support.hpp"
#include "platform/clock.hpp"
#include "platform/http/curl_http_client.hpp"

namespace brivel::agent {
namespace {

using test::rejectedMessage;

class GeminiCLIAuthTest : public ::testing::Test {
 protected:
  // The space in the id and the plus in the secret are there to be escaped, so a form built
  // without encoding would not match the expected body.
  GeminiCLIAuthTest() {
    settings_.googleTokenURL = endpoint_.url();
    settings_.geminiClientID = "client id";
    settings_.geminiClientSecret = "s3cret+";
  }

  // expiryDate is in milliseconds. "Bearer2" differs from the "Bearer" a refresh falls back to,
  // and "extra" is a key that a rewrite has to carry over. The refresh token is pasted in
  // unescaped, so it must not contain quotes or backslashes.
  void writeLogin(int64_t expiryDate, const std::string& refreshToken = "r") {
    test::writeText(path_, R"({"access_token":"a","refresh_token":")" + refreshToken +
                               R"(","expiry_date":)" + std::to_string(expiryDate) +
                               R"(,"scope":"old-scope","token_type":"Bearer2","extra":[1,2]})");
  }

  Credential fresh(bool forceRefresh = false) {
    return GeminiCLIAuth::fresh(http_, settings_, path_, forceRefresh);
  }

  test::TempRoot home_;
  std::filesystem::path path_ = GeminiCLIAuth::defaultPath(home_.path());
  test::FakeTokenEndpoint endpoint_{"/token"};
  CLILoginSettings settings_;
  platform::CurlHttpClient http_;
  int64_t nowMs_ = platform::currentTimeMs();
};

TEST_F(GeminiCLIAuthTest, ValidTokenIsReturnedWithoutARequest) {
  writeLogin(nowMs_ + 600000);
  EXPECT_EQ(fresh(), Credential::oauth("a", "r", (nowMs_ + 600000) / 1000));
  EXPECT_TRUE(endpoint_.requests().empty());
}

TEST_F(GeminiCLIAuthTest, ExpiringTokenIsRefreshedWithAFormAndWrittenBack) {
  // The characters +, & and = all have a meaning in a form body, so this token arrives whole only
  // if it is encoded. Thirty seconds left is inside the margin and triggers the refresh.
  writeLogin(nowMs_ + 30000, "a+b&c=");
  std::filesystem::permissions(path_, std::filesystem::perms(0644));
  endpoint_.answer(200, R"({"access_token":"a2","id_token":"id2"})");

  const auto credential = fresh();

  const auto requests = endpoint_.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
  // The body is compared as text, which fixes the order of the fields too. A space must become
  // %20, not a plus.
  EXPECT_EQ(requests[0].body,
            "grant_type=refresh_token&refresh_token=a%2Bb%26c%3D&client_id=client%20id"
            "&client_secret=s3cret%2B");

  // The reply has no expires_in, so a lifetime of 3600 seconds is assumed. The new expiry depends
  // on the moment of the refresh, so it is bounded by clock readings from before and after, then
  // erased to let the rest be compared exactly.
  auto written = nlohmann::json::parse(test::readText(path_));
  const auto expiryDate = written.at("expiry_date").get<int64_t>();
  EXPECT_GE(expiryDate, nowMs_ + 3600000);
  EXPECT_LE(expiryDate, platform::currentTimeMs() + 3600000);
  written.erase("expiry_date");
  // token_type falls back to "Bearer" instead of keeping the file's value, while scope, which the
  // reply also omits, is kept.
  EXPECT_EQ(written, nlohmann::json::parse(
                         R"({"access_token":"a2","refresh_token":"a+b&c=","token_type":"Bearer",
                             "scope":"old-scope","id_token":"id2","extra":[1,2]})"));
  EXPECT_EQ(test::readText(path_).substr(0, 3), "{\n ");  // pretty-printed
  EXPECT_EQ(test::fileMode(path_), 0600);
  EXPECT_EQ(credential, Credential::oauth("a2", "a+b&c=", expiryDate / 1000));
}

TEST_F(GeminiCLIAuthTest, ReplyFieldsReplaceTheFilesOnes) {
  // A day of validity is left, so only the forced call refreshes.
  writeLogin(nowMs_ + 86400000);
  endpoint_.answer(200, R"({"access_token":"a2","refresh_token":"r2","token_type":"T",
                            "expires_in":60,"scope":"s2"})");
  const auto credential = fresh(true);
  const auto written = nlohmann::json::parse(test::readText(path_));
  EXPECT_EQ(written.at("refresh_token"), "r2");
  EXPECT_EQ(written.at("token_type"), "T");
  EXPECT_EQ(written.at("scope"), "s2");
  // Neither the old file nor the reply has an id_token, so no such key may appear.
  EXPECT_FALSE(written.contains("id_token"));
  // expires_in is in seconds: 60 becomes 60000 ms. The old expiry, a day ahead, would exceed this
  // bound.
  EXPECT_LE(written.at("expiry_date").get<int64_t>(), platform::currentTimeMs() + 60000);
  EXPECT_EQ(credential.token(), "a2");
}

TEST_F(GeminiCLIAuthTest, FailuresLeaveTheFileUntouched) {
  // A reply without an access_token is an error here, and an expires_in given as a string is not
  // converted.
  const struct {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {400, R"({"error":"invalid_grant"})", "Google OAuth refresh HTTP 400"},
      {200, R"({"token_type":"Bearer"})", "Google OAuth refresh decode error"},
      {200, R"({"access_token":"a2","expires_in":"3600"})", "Google OAuth refresh decode error"},
  };
  writeLogin(nowMs_ - 1000);
  const auto before = test::readText(path_);
  // One answer per case, used in order: each fresh() must send exactly one request or the later
  // messages would no longer line up.
  for (const auto& c : cases) endpoint_.answer(c.status, c.body);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(rejectedMessage([&] { (void)fresh(); }), c.message);
    EXPECT_EQ(test::readText(path_), before);
  }
}

TEST_F(GeminiCLIAuthTest, MalformedFileIsRefusedBeforeAnyRequest) {
  // expiry_date must be a whole number: missing, null, string and fractional values are all
  // refused.
  const std::string files[] = {
      R"({"access_token":"a","refresh_token":"r"})",
      R"({"access_token":"a","refresh_token":"r","expiry_date":null})",
      R"({"access_token":"a","refresh_token":"r","expiry_date":"123"})",
      R"({"access_token":"a","refresh_token":"r","expiry_date":1.5})",
      "[]",
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    test::writeText(path_, file);
    // Forced, so a refusal that came too late would show up as a recorded request.
    EXPECT_EQ(rejectedMessage([&] { (void)fresh(true); }), "Gemini CLI credentials malformed");
  }
  EXPECT_TRUE(endpoint_.requests().empty());
}

TEST(GeminiCLIAuth, ExpiryIsMillisecondsTruncatedToSeconds) {
  const struct {
    int64_t expiryDate;
    int64_t expiresAt;
  } cases[] = {{1999, 1}, {-1500, -1}, {0, 0}};
  // Division truncates toward zero: 1999 gives 1, and -1500 gives -1 where rounding down would
  // give -2. Empty tokens are accepted by parse().
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expiryDate);
    EXPECT_EQ(GeminiCLIAuth::parse(R"({"access_token":"","refresh_token":"","expiry_date":)" +
                                   std::to_string(c.expiryDate) + "}"),
              Credential::oauth("", "", c.expiresAt));
  }
  // Both arguments are milliseconds: 60000 left still counts as expiring, 60001 does not.
  EXPECT_TRUE(GeminiCLIAuth::isExpiring(1060000, 1000000));
  EXPECT_FALSE(GeminiCLIAuth::isExpiring(1060001, 1000000));
}

TEST(GeminiCLIAuth, FormEncodingKeepsTheUnreservedAndSubDelimiters) {
  EXPECT_EQ(GeminiCLIAuth::formEncode("aZ09-._~!$'()*,;:@/?"), "aZ09-._~!$'()*,;:@/?");
  // Escaping works on bytes, so é, two bytes in UTF-8, becomes two escapes. The percent sign is
  // escaped as well, which keeps existing escapes from being read as new ones.
  EXPECT_EQ(GeminiCLIAuth::formEncode("+&= %#é"), "%2B%26%3D%20%25%23%C3%A9");
}

}  // namespace
}  // namespace brivel::agent
