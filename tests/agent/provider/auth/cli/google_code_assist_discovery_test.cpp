/*
 * Checks how a project id is obtained from the loadCodeAssist call and how its failures are worded
 * and classified. The fixture points the settings at a local service, tests queue replies, and
 * discover() or discoveryError() runs the call through the real HTTP client. Failed replies
 * surface as ProviderInvalid errors whose message carries the status and the body with the access
 * token removed. isUnauthorized() then has to tell a 401 of this call from every other failure.
 */
#include "agent/provider/auth/cli/google_code_assist_discovery.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/errors/agent_error.hpp"
#include "agent/provider/auth/cli/cli_login_test_support.hpp"
#include "platform/http/curl_http_client.hpp"

namespace brivel::agent {
namespace {

class GoogleCodeAssistDiscoveryTest : public ::testing::Test {
 protected:
  // Replies below repeat this value in full or in part, so changing it means changing those bodies
  // as well.
  static constexpr std::string_view kToken = "ya29.a0AfB-access-token";

  // The added slash covers a base URL that ends in one; the service answers only its exact path,
  // so the join must still produce that path.
  GoogleCodeAssistDiscoveryTest() { settings_.codeAssistURL = service_.origin() + "/"; }

  std::string discover() {
    return GoogleCodeAssistDiscovery::discoverProjectID(std::string(kToken), http_, settings_);
  }

  // The error of a discovery that fails.
  AgentError discoveryError() {
    try {
      (void)discover();
    } catch (const AgentError& error) {
      return error;
    }
    // ADD_FAILURE() records the failure but does not leave the function, so an error must still be
    // returned; this one differs in kind from those the callers expect.
    ADD_FAILURE() << "no error";
    return AgentError::internalError("no error");
  }

  test::FakeTokenEndpoint service_{"/v1internal:loadCodeAssist"};
  CLILoginSettings settings_;
  platform::CurlHttpClient http_;
};

TEST_F(GoogleCodeAssistDiscoveryTest, ProjectIsTakenAsReceived) {
  // The project may be a plain string or an object with an "id". 201 counts as success just like
  // 200, and surrounding spaces are kept.
  const struct {
    int status;
    std::string body;
    std::string project;
  } cases[] = {
      {200, R"({"cloudaicompanionProject":"proj-1","currentTier":{"id":"free"}})", "proj-1"},
      {200, R"({"cloudaicompanionProject":{"id":"proj-2","name":"x"}})", "proj-2"},
      {201, R"({"cloudaicompanionProject":" padded "})", " padded "},
  };
  for (const auto& c : cases) service_.answer(c.status, c.body);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(discover(), c.project);
  }
  const auto requests = service_.requests();
  // Stops the test here if nothing was recorded, since indexing an empty vector below would be
  // undefined.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].authorization, "Bearer " + std::string(kToken));
  EXPECT_EQ(requests[0].contentType, "application/json");
  EXPECT_EQ(nlohmann::json::parse(requests[0].body),
            nlohmann::json::parse(R"({"metadata":{"ideType":"IDE_UNSPECIFIED",
                                  "platform":"PLATFORM_UNSPECIFIED","pluginType":"GEMINI"}})"));
}

TEST_F(GoogleCodeAssistDiscoveryTest, RepliesWithoutAProjectFail) {
  // Absent, null, blank and empty ids all mean that there is no project, while a wrong type or an
  // object without "id" is a decode failure. Only the start is compared, because decode messages
  // go on with further detail.
  const struct {
    int status;
    std::string body;
    std::string messageStart;
  } cases[] = {
      {200, "{}", "loadCodeAssist returned no cloudaicompanionProject"},
      {200, R"({"cloudaicompanionProject":null})",
       "loadCodeAssist returned no cloudaicompanionProject"},
      {200, R"({"cloudaicompanionProject":" \n"})",
       "loadCodeAssist returned no cloudaicompanionProject"},
      {200, R"({"cloudaicompanionProject":{"id":""}})",
       "loadCodeAssist returned no cloudaicompanionProject"},
      {200, R"({"cloudaicompanionProject":7})", "loadCodeAssist decode failed: "},
      {200, R"({"cloudaicompanionProject":{"name":"x"}})", "loadCodeAssist decode failed: "},
      {200, "", "loadCodeAssist decode failed: "},
      {200, "[]", "loadCodeAssist decode failed: "},
      {403, "denied", "loadCodeAssist returned 403: denied"},
      {500, "\xff\xfe", "loadCodeAssist returned 500: "},
  };
  for (const auto& c : cases) service_.answer(c.status, c.body);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto error = discoveryError();
    const auto* invalid = error.getIf<AgentError::ProviderInvalid>();
    // Must be an ASSERT: the lines below dereference the pointer.
    ASSERT_NE(invalid, nullptr);
    EXPECT_TRUE(invalid->message.starts_with(c.messageStart)) << invalid->message;
    // The prefix check alone would let trailing text through. This body is not valid UTF-8, and
    // the exact comparison shows that none of it reaches the message.
    if (c.status == 500) {
      EXPECT_EQ(invalid->message, c.messageStart);
    }
    // Not even 403 counts as unauthorized; only 401 does.
    EXPECT_FALSE(GoogleCodeAssistDiscovery::isUnauthorized(std::make_exception_ptr(error)));
  }
}

TEST_F(GoogleCodeAssistDiscoveryTest, RefusedTokenIsRecognised) {
  service_.answer(401, "token expired");
  const auto error = discoveryError();
  EXPECT_EQ(error, AgentError::providerInvalid("loadCodeAssist returned 401: token expired"));
  EXPECT_TRUE(GoogleCodeAssistDiscovery::isUnauthorized(std::make_exception_ptr(error)));
}

TEST_F(GoogleCodeAssistDiscoveryTest, RefusedReplyNeverShowsTheToken) {
  // Every occurrence is replaced, not just the first, and the text around it stays. In the last
  // case the body ends after "ya29.a0AfB", a leading part of the token, which must be hidden too.
  const struct {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {401, R"({"error":"bad token ya29.a0AfB-access-token"})",
       R"(loadCodeAssist returned 401: {"error":"bad token [REDACTED]"})"},
      {403, "ya29.a0AfB-access-token, ya29.a0AfB-access-token",
       "loadCodeAssist returned 403: [REDACTED], [REDACTED]"},
      // A reply cut inside the token still loses the part it shows.
      {500, "saw ya29.a0AfB", "loadCodeAssist returned 500: saw [REDACTED]"},
  };
  for (const auto& c : cases) service_.answer(c.status, c.body);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(discoveryError(), AgentError::providerInvalid(c.message));
  }
  // The refusal is still recognised from an error rebuilt with the redacted message, so redaction
  // must leave the leading text and status intact.
  EXPECT_TRUE(GoogleCodeAssistDiscovery::isUnauthorized(
      std::make_exception_ptr(AgentError::providerInvalid(cases[0].message))));
}

TEST(GoogleCodeAssistDiscovery, OnlyTheRefusalOfThisCallCountsAsUnauthorized) {
  EXPECT_FALSE(GoogleCodeAssistDiscovery::isUnauthorized(
      std::make_exception_ptr(AgentError::network(NetworkFailure::timeout()))));
  // The right type and status, but without the wording of the loadCodeAssist call, so it belongs
  // to some other request.
  EXPECT_FALSE(GoogleCodeAssistDiscovery::isUnauthorized(
      std::make_exception_ptr(AgentError::providerInvalid("HTTP 401"))));
  // The matching text is not enough: the exception must also be an AgentError.
  EXPECT_FALSE(GoogleCodeAssistDiscovery::isUnauthorized(
      std::make_exception_ptr(std::runtime_error("loadCodeAssist returned 401"))));
  // A null exception pointer is valid input and gives false; rethrowing it unchecked would be
  // undefined.
  EXPECT_FALSE(GoogleCodeAssistDiscovery::isUnauthorized(nullptr));
}

TEST(GoogleCodeAssistDiscovery, UnreachableServiceIsALostConnection) {
  // A port nothing listens on: the server is made and destroyed to find a free one.
  std::string origin;
  {
    platform::http_test::LocalHttpServer closed;
    // The URL is copied out while the server is alive; leaving the block destroys it, so the
    // connection attempt below finds the port closed.
    origin = closed.url("");
  }
  CLILoginSettings settings;
  settings.codeAssistURL = origin;
  platform::CurlHttpClient http;
  try {
    (void)GoogleCodeAssistDiscovery::discoverProjectID("tok", http, settings);
    FAIL() << "no error";
  } catch (const AgentError& error) {
    // A refused connection must be reported as connectionLost, not as a timeout or as
    // ProviderInvalid, which is kept for replies that did arrive.
    EXPECT_EQ(error, AgentError::network(NetworkFailure::connectionLost()));
  }
}

}  // namespace
}  // namespace brivel::agent
