#include "agent/ai/provider_error_mapping.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/ai/compute_cost.hpp"
#include "platform/http/network_error.hpp"

namespace brivel::agent {
namespace {

using Headers = std::vector<platform::HttpHeader>;

TEST(ProviderErrorMapping, MapsStatusesToEngineErrors) {
  const std::string longBody(2000, 'k');
  const struct {
    std::string_view name;
    int64_t status;
    std::string body;
    AgentError expected;
    bool isRetryable;
  } cases[] = {
      {"401 shows the vendor's message", 401, R"({"error":{"message":"bad\nkey"}})",
       AgentError::auth(AuthFailure::rejected("bad key")), false},
      {"401 with a long body is cut", 401, longBody,
       AgentError::auth(AuthFailure::rejected(std::string(200, 'k') + "\u2026")), false},
      {"402 with a page shows no markup", 402, "<html><body>pay</body></html>",
       AgentError::auth(AuthFailure::quota("")), false},
      {"402 with an empty body", 402, "", AgentError::auth(AuthFailure::quota("")), false},
      {"400", 400, "bad", AgentError::network(NetworkFailure::serverError(400, "bad")), false},
      {"403", 403, "", AgentError::network(NetworkFailure::serverError(403, "")), false},
      {"404", 404, "no model", AgentError::network(NetworkFailure::serverError(404, "no model")),
       false},
      {"413", 413, "", AgentError::network(NetworkFailure::serverError(413, "")), false},
      {"408", 408, "", AgentError::network(NetworkFailure::serverError(408, "")), true},
      {"500", 500, "oops", AgentError::network(NetworkFailure::serverError(500, "oops")), true},
      {"503", 503, "", AgentError::network(NetworkFailure::serverError(503, "")), true},
      {"429", 429, "", AgentError::rateLimited(std::nullopt), true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto error = agentErrorFromHTTP(testCase.status, testCase.body, {});
    EXPECT_EQ(error, testCase.expected);
    EXPECT_EQ(error.isRetryable(), testCase.isRetryable);
    EXPECT_EQ(error.displayMessage(), testCase.expected.displayMessage());
  }
}

// Each service's own words for a conversation too long for the model, as its error bodies carry
// them, become a context overflow with the counts they name, so a client can offer compaction.
TEST(ProviderErrorMapping, ContextOverflowBodiesGiveTheirCounts) {
  const struct {
    std::string_view name;
    int64_t status;
    std::string body;
    AgentError expected;
  } cases[] = {
      {"Anthropic", 400,
       R"({"type":"error","error":{"type":"invalid_request_error","message":"prompt is too long: )"
       R"(208310 tokens > 200000 maximum"},"request_id":"req_011"})",
       AgentError::contextOverflow(208310, 200000)},
      {"OpenAI chat wording", 400,
       R"({"error":{"message":"This model's maximum context length is 128000 tokens. However, )"
       R"(your messages resulted in 130813 tokens. Please reduce the length of the messages.",)"
       R"("type":"invalid_request_error","param":"messages","code":"context_length_exceeded"}})",
       AgentError::contextOverflow(130813, 128000)},
      {"OpenAI requested wording", 400,
       "This model's maximum context length is 8192 tokens, however you requested 9000 tokens",
       AgentError::contextOverflow(9000, 8192)},
      {"OpenAI without counts", 400,
       R"({"error":{"message":"Your input exceeds the context window of this model. Please adjust )"
       R"(your input and try again.","type":"invalid_request_error","param":"input",)"
       R"("code":"context_length_exceeded"}})",
       AgentError::contextOverflow(std::nullopt, std::nullopt)},
      {"Gemini", 400,
       R"({"error":{"code":400,"message":"The input token count (1200000) exceeds the maximum )"
       R"(number of tokens allowed (1048576).","status":"INVALID_ARGUMENT"}})",
       AgentError::contextOverflow(1200000, 1048576)},
      {"a proxy's 413", 413, "Prompt is too long",
       AgentError::contextOverflow(std::nullopt, std::nullopt)},
      {"a count too large for 64 bits", 400,
       "prompt is too long: 99999999999999999999999 tokens > 200000 maximum",
       AgentError::contextOverflow(std::nullopt, 200000)},
      // Only a refused request reports an overflow; a server error that quotes one stays one.
      {"a 500", 500, "prompt is too long: 3 tokens > 2 maximum",
       AgentError::network(
           NetworkFailure::serverError(500, "prompt is too long: 3 tokens > 2 maximum"))},
      {"another 400", 400, "max_tokens: must be at most 64000",
       AgentError::network(NetworkFailure::serverError(400, "max_tokens: must be at most 64000"))},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto error = agentErrorFromHTTP(testCase.status, testCase.body, {});
    EXPECT_EQ(error, testCase.expected) << error.what();
    EXPECT_EQ(error.displayMessage(), testCase.expected.displayMessage());
  }
  EXPECT_STREQ(agentErrorFromHTTP(400, cases[0].body, {}).what(),
               "Context overflow (208310/200000 tokens)");
}

TEST(ProviderErrorMapping, CutsServerErrorBodiesAtFiveHundredCharacters) {
  // "e" with a combining acute accent is one character of three bytes.
  std::string body;
  for (int index = 0; index < 600; ++index) body += "e\xCC\x81";
  const auto error = agentErrorFromHTTP(503, body, {});
  const auto* failure = error.getIf<NetworkFailure>();
  ASSERT_NE(failure, nullptr);
  const auto* reply = failure->getIf<NetworkFailure::ServerError>();
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->body, body.substr(0, 500 * 3));

  const std::string shortBody(499, 'x');
  EXPECT_EQ(agentErrorFromHTTP(500, shortBody, {}),
            AgentError::network(NetworkFailure::serverError(500, shortBody)));
}

TEST(ProviderErrorMapping, ReadsOnlyUsableRetryAfterWaits) {
  const struct {
    std::string_view name;
    Headers headers;
    std::optional<double> seconds;
  } cases[] = {
      {"whole seconds", {{"Retry-After", "30"}}, 30.0},
      {"lower case, blanks, fraction", {{"retry-after", "  1.5 \t"}}, 1.5},
      {"an HTTP date", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, std::nullopt},
      {"no such header", {{"X-Other", "5"}}, std::nullopt},
      {"not a number", {{"Retry-After", "nan"}}, std::nullopt},
      {"infinite", {{"Retry-After", "inf"}}, std::nullopt},
      {"overflowing exponent", {{"Retry-After", "1e999"}}, std::nullopt},
      {"negative", {{"Retry-After", "-5"}}, std::nullopt},
      {"huge is clamped to a day", {{"Retry-After", "1e300"}}, 86400.0},
      {"first usable one wins",
       {{"Retry-After", "soon"}, {"RETRY-AFTER", "7"}, {"Retry-After", "9"}},
       7.0},
      {"value that is not text is skipped", {{"Retry-After", "4\xFF"}, {"Retry-After", "5"}}, 5.0},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(retryAfterFromHeaders(testCase.headers), testCase.seconds);
    const auto error = agentErrorFromHTTP(429, "", testCase.headers);
    EXPECT_EQ(error.retryAfter(), testCase.seconds);
    EXPECT_EQ(error, AgentError::rateLimited(testCase.seconds));
  }
}

TEST(ProviderErrorMapping, MapsTransportFailures) {
  const auto dns = platform::NetworkError::dnsFailure("no such host");
  const auto tls = platform::NetworkError::tlsFailure("bad certificate");
  const struct {
    std::string_view name;
    platform::NetworkError error;
    AgentError expected;
  } cases[] = {
      {"time-out", platform::NetworkError::timedOut(""), AgentError::network(NetworkFailure::timeout())},
      {"lost", platform::NetworkError::connectionLost("reset"),
       AgentError::network(NetworkFailure::connectionLost())},
      {"no connection", platform::NetworkError::cannotConnect("refused"),
       AgentError::network(NetworkFailure::connectionLost())},
      {"dns", dns, AgentError::network(NetworkFailure::dnsFailure(dns.what()))},
      {"other", tls, AgentError::network(NetworkFailure::unknown(tls.what()))},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto error = agentErrorFromNetworkError(testCase.error);
    EXPECT_EQ(error, testCase.expected);
    EXPECT_TRUE(error.isRetryable());
  }
}

TEST(ComputeCost, PricesPerMillionTokens) {
  const auto cost = computeCost(1000, 500, 0, 0, Model::Cost{3, 15, 0.3, 3.75});
  EXPECT_DOUBLE_EQ(cost.input, 0.003);
  EXPECT_DOUBLE_EQ(cost.output, 0.0075);
  EXPECT_NEAR(cost.total, 0.0105, 1e-12);
  EXPECT_EQ(computeCost(0, 0, 0, 0, Model::Cost{3, 15, 0.3, 3.75}), Usage::Cost{});
  const auto cached = computeCost(0, 0, 2'000'000, 1'000'000, Model::Cost{0, 0, 0.3, 3.75});
  EXPECT_DOUBLE_EQ(cached.cacheRead, 0.6);
  EXPECT_DOUBLE_EQ(cached.cacheWrite, 3.75);
  EXPECT_DOUBLE_EQ(cached.total, 0.6 + 3.75);
}

}  // namespace
}  // namespace brivel::agent
